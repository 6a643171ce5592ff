// The wire format of the service's POST requests and replies: a zlib stream
// around a GBK form text "act=<Action>&key=value..." one way, and a zlib stream
// around a GBK JSON object the other way.
#pragma once

#include <QJsonObject>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace validation {

// Inflated requests larger than this are refused (a small body can inflate hugely).
inline constexpr size_t kMaxInflatedRequest = 1 << 20;
// No action takes more than ten fields; a form of more than this is refused.
inline constexpr size_t kMaxFormFields = 64;

// nullopt when `compressed` is not one whole zlib stream or inflates past `max_size`.
std::optional<std::string> inflate_zlib(std::string_view compressed, size_t max_size);
std::string deflate_zlib(std::string_view plain);

// The fields of one request, decoded to UTF-8, in the order they came.
class Form {
public:
    using Field = std::pair<std::string, std::string>;

    Form() = default;
    explicit Form(std::vector<Field> fields)
        : m_fields(std::move(fields)) {}

    const std::string* find(std::string_view key) const;
    const std::vector<Field>& fields() const { return m_fields; }

private:
    std::vector<Field> m_fields;
};

struct FormResult {
    std::optional<Form> form;
    std::string error;  // why there is no form, in Chinese for the client
};

// Percent-decodes an application/x-www-form-urlencoded text ('+' is a space,
// %XX a byte); nullopt on a '%' that is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view encoded);

// Splits and decodes a form text whose values are GBK once percent-decoded.
// One trailing NUL byte (sent by some clients) is ignored.
FormResult decode_form(std::string_view gbk_form);

// decode_form of the inflated body.
FormResult decode_request_body(std::string_view body);

// The GBK bytes of `utf8`, or nullopt when GBK cannot carry it to the client:
// a character GBK lacks, or one whose second byte is '\' (the client's JSON
// reader takes that byte for an escape).
std::optional<std::string> client_text(std::string_view utf8);

// The zlib stream of `reply` as GBK JSON; nullopt when a text cannot be sent (client_text).
std::optional<std::string> encode_reply(const QJsonObject& reply);

// The JSON text of `reply` in GBK, before compression: what the client's buffers hold.
std::optional<std::string> reply_text(const QJsonObject& reply);

}  // namespace validation
