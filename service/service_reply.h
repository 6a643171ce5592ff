// A service reply: one JSON object in GBK. A missing key reads as 0 or as an
// empty text.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>

class ServiceReply {
public:
    // nullopt when `gbk` is not a JSON object.
    static std::optional<ServiceReply> parse(const std::string& gbk);

    int32_t integer(const char* key) const;
    std::string text(const char* key) const;  // UTF-8
    int32_t err() const { return integer("err"); }

private:
    explicit ServiceReply(QJsonObject object);
    QJsonObject m_object;
};
