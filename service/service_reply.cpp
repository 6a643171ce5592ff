/*
 * Parses a GBK-encoded reply into a JSON object and reads its fields leniently. parse converts the
 * text to UTF-8 first and keeps only a document whose top level is an object. integer and text
 * then coerce a number, boolean or string into the type asked for, and return 0 or an empty text
 * for anything else.
 */
#include "service/service_reply.h"

#include "platform/gbk.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <charconv>

ServiceReply::ServiceReply(QJsonObject object)
    : m_object(std::move(object))
{
}

std::optional<ServiceReply> ServiceReply::parse(const std::string& gbk)
{
    // A GBK text that cannot be converted yields an empty optional, and the reply is rejected
    // before any JSON parsing.
    const auto utf8 = platform::gbk_to_utf8(gbk);
    if (!utf8)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*utf8), &error);
    // A top-level array or scalar parses without error but is still rejected, so every
    // ServiceReply wraps an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return ServiceReply(document.object());
}

int32_t ServiceReply::integer(const char* key) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    // JSON numbers are doubles; the 64-bit integer from toInteger is narrowed to int32_t by the
    // cast.
    if (value.isDouble())
        return static_cast<int32_t>(value.toInteger());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString()) {
        // The whole trimmed text must be a number: " 42 " gives 42, while "42x", "+5", "" and a
        // value out of int32_t range all give 0.
        const std::string text = value.toString().trimmed().toStdString();
        int32_t number = 0;
        const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), number);
        return result == std::errc() && end == text.data() + text.size() ? number : 0;
    }
    return 0;
}

std::string ServiceReply::text(const char* key) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isString())
        return value.toString().toStdString();
    // QString::number formats with six significant digits, so 3 gives "3" and 1234567 gives
    // "1.23457e+06".
    if (value.isDouble())
        return QString::number(value.toDouble()).toStdString();
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    return {};
}
