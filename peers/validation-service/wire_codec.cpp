/*
 * Decodes the service's POST bodies and encodes its replies. A request body is inflated under a
 * size cap and split on '&'. Each pair is percent-decoded, converted from GBK to UTF-8 and
 * gathered into a Form that keeps the order the fields came in. Each refusal carries a Chinese
 * message for the client. A reply is written as compact JSON, converted to GBK through client_text
 * and deflated.
 */
#include "peers/validation-service/wire_codec.h"

#include "platform/gbk.h"

#include <QJsonDocument>

#include <zlib.h>

#include <algorithm>
#include <unordered_set>

namespace validation {
namespace {

// Gives -1 for a character that is not a hex digit, so percent_decode can refuse the escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when a two-byte GBK character of `gbk` has '\' as its second byte.
bool has_backslash_trail_byte(std::string_view gbk)
{
    for (size_t i = 0; i < gbk.size(); ++i) {
        // A byte below 0x81 is a character by itself; a higher byte leads a two-byte character, so
        // the byte after it is that character's second byte and the ++i below skips it.
        if (static_cast<unsigned char>(gbk[i]) < 0x81)
            continue;
        if (i + 1 < gbk.size() && gbk[i + 1] == '\\')
            return true;
        ++i;
    }
    return false;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // Every separator yields a piece, so "a&&b" gives "a", "", "b", and an empty text gives
        // one empty piece; decode_form skips the empty ones.
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

FormResult form_error(std::string message)
{
    return FormResult{std::nullopt, std::move(message)};
}

// One "key=value" pair: percent-decoded, then GBK to UTF-8.
std::optional<Form::Field> decode_field(std::string_view pair, std::string& error)
{
    const size_t equals = pair.find('=');
    const std::string_view raw_key = pair.substr(0, equals);
    // A pair without '=' is a key with an empty value: "flag" decodes to ("flag", "").
    const std::string_view raw_value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    const auto key = percent_decode(raw_key);
    const auto value = percent_decode(raw_value);
    if (!key || !value) {
        error = "请求格式错误：无效的百分号编码";
        return std::nullopt;
    }
    // The escapes stand for GBK bytes, so GBK is read only after all of them are decoded.
    auto key_utf8 = platform::gbk_to_utf8(*key);
    auto value_utf8 = platform::gbk_to_utf8(*value);
    if (!key_utf8 || !value_utf8) {
        error = "请求格式错误：不是GBK文本";
        return std::nullopt;
    }
    if (key_utf8->empty()) {
        error = "请求格式错误：字段名为空";
        return std::nullopt;
    }
    return Form::Field{std::move(*key_utf8), std::move(*value_utf8)};
}

}  // namespace

std::optional<std::string> inflate_zlib(std::string_view compressed, size_t max_size)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string output;
    char chunk[16384];
    int status = Z_OK;
    // The cap is checked between chunks, so the output may pass max_size by up to one 16384-byte
    // chunk before the loop stops; the check after the loop then refuses it.
    while (status == Z_OK && output.size() <= max_size) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        output.append(chunk, sizeof chunk - stream.avail_out);
    }
    // A stream cut short fails here, and so does one with input left over after its end.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole || output.size() > max_size)
        return std::nullopt;
    return output;
}

std::string deflate_zlib(std::string_view plain)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string output(size, '\0');
    compress2(reinterpret_cast<Bytef*>(output.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION);
    output.resize(size);
    return output;
}

const std::string* Form::find(std::string_view key) const
{
    for (const auto& [name, value] : m_fields)
        if (name == key)
            return &value;
    return nullptr;
}

std::optional<std::string> percent_decode(std::string_view encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c != '%') {
            decoded += c;
        } else {
            // A '%' near the end finds no digit: "a%2" gives high 2 and low -1 and is refused.
            const int high = i + 1 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
            const int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%4A" gives 4*16+10 = 74, the byte 'J'; i then steps past both digits.
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return decoded;
}

FormResult decode_form(std::string_view gbk_form)
{
    if (!gbk_form.empty() && gbk_form.back() == '\0')
        gbk_form.remove_suffix(1);
    if (gbk_form.empty())
        return form_error("请求为空");
    // Only the one trailing NUL is dropped; a NUL anywhere else refuses the whole form.
    if (gbk_form.find('\0') != std::string_view::npos)
        return form_error("请求格式错误：含有空字符");
    std::vector<Form::Field> fields;
    std::unordered_set<std::string> keys;
    for (const std::string_view pair : split(gbk_form, '&')) {
        if (pair.empty())
            continue;
        // This check comes before each non-empty pair is decoded, so a form of 65 such pairs is
        // refused when the 65th is reached.
        if (fields.size() == kMaxFormFields)
            return form_error("请求格式错误：字段过多（最多" + std::to_string(kMaxFormFields) + "个）");
        std::string error;
        auto field = decode_field(pair, error);
        if (!field)
            return form_error(std::move(error));
        // Keys are compared after decoding, so "a" and "%61" count as the same key.
        if (!keys.insert(field->first).second)
            return form_error("请求格式错误：字段重复：" + field->first);
        fields.push_back(std::move(*field));
    }
    return FormResult{Form(std::move(fields)), {}};
}

FormResult decode_request_body(std::string_view body)
{
    if (body.empty())
        return form_error("请求为空");
    const auto plain = inflate_zlib(body, kMaxInflatedRequest);
    if (!plain)
        return form_error("请求格式错误：不是zlib压缩数据");
    return decode_form(*plain);
}

std::optional<std::string> client_text(std::string_view utf8)
{
    auto gbk = platform::utf8_to_gbk(utf8);
    // This check runs on the GBK bytes, because a second byte equal to '\' shows up only after
    // conversion.
    if (!gbk || has_backslash_trail_byte(*gbk))
        return std::nullopt;
    return gbk;
}

std::optional<std::string> reply_text(const QJsonObject& reply)
{
    // The whole text goes through client_text, so one string that cannot be sent refuses the
    // entire reply.
    const QByteArray json = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    return client_text(std::string_view(json.constData(), static_cast<size_t>(json.size())));
}

std::optional<std::string> encode_reply(const QJsonObject& reply)
{
    const auto text = reply_text(reply);
    if (!text)
        return std::nullopt;
    return deflate_zlib(*text);
}

}  // namespace validation
