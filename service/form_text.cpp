/*
 * Builds GBK request bodies and form-encoded queries, and masks password values for logs. Each
 * builder converts every value from UTF-8 to GBK and returns nullopt as soon as one value has no
 * GBK form, dropping whatever it had built. Request bodies escape only form-special bytes, so all
 * other bytes reach the service unchanged. Queries escape everything outside the unreserved set
 * and turn spaces into '+'. Both append keys exactly as given.
 */
#include "service/form_text.h"

#include "platform/gbk.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 3> kSecretFields = {"pwd", "pw", "userpws"};

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '*';
}

// A form value escapes only what would split the form or be read back as
// something else: GBK bytes and spaces go as they are.
bool form_special(unsigned char c)
{
    // Control bytes below 0x20 and DEL are escaped too; bytes of 0x80 and above, which GBK's
    // two-byte characters use, are kept.
    return c == '%' || c == '&' || c == '=' || c == '+' || c < 0x20 || c == 0x7F;
}

void append_escaped(std::string& out, unsigned char c)
{
    // The high nibble is written first, then the low one: '&' (0x26) becomes "%26".
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void append_form_value(std::string& out, std::string_view bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (form_special(c))
            append_escaped(out, c);
        else
            out += ch;
    }
}

// An address's query is encoded as an HTML form encodes it.
void append_encoded(std::string& out, std::string_view bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c))
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            append_escaped(out, c);
    }
}

}  // namespace

std::optional<std::string> query_text(const std::vector<FormField>& fields)
{
    std::string query;
    for (const auto& [key, value] : fields) {
        const auto gbk = platform::utf8_to_gbk(value);
        if (!gbk)
            return std::nullopt;
        // Only the first field meets an empty query, since every field appends at least '='; so
        // the first field alone gets no leading '&'.
        query.append(query.empty() ? "" : "&").append(key).append("=");
        append_encoded(query, *gbk);
    }
    return query;
}

std::optional<std::string> form_text(std::string_view action, const std::vector<FormField>& fields)
{
    std::string form = "act=" + std::string(action);
    for (const auto& [key, value] : fields) {
        const auto gbk = platform::utf8_to_gbk(value);
        if (!gbk)
            return std::nullopt;
        form.append("&").append(key).append("=");
        append_form_value(form, *gbk);
    }
    return form;
}

std::optional<std::string> raw_form_text(std::string_view action, std::string_view key, std::string_view value)
{
    const auto gbk = platform::utf8_to_gbk(value);
    if (!gbk)
        return std::nullopt;
    // The value goes in unescaped, so it must hold no '&' or '=' if it is to be read back as a
    // single field.
    return "act=" + std::string(action) + "&" + std::string(key) + "=" + *gbk;
}

std::string masked_form(std::string_view form)
{
    std::string masked;
    size_t start = 0;
    // Using <= gives one pass per '&' plus one, so an empty form yields one empty pair and a
    // trailing '&' keeps an empty last pair.
    while (start <= form.size()) {
        // find returns npos after the last '&'; min clamps that to the form's size, so the final
        // pair runs to the end of the form.
        const size_t end = std::min(form.find('&', start), form.size());
        const std::string_view pair = form.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        // A pair without '=' is never masked, even when its whole text equals a secret key.
        const bool secret = equals != std::string_view::npos
            && std::find(kSecretFields.begin(), kSecretFields.end(), key) != kSecretFields.end();
        if (start > 0)
            masked += '&';
        // "act=Login&usr=a&pwd=b" comes out as "act=Login&usr=a&pwd=***".
        masked.append(secret ? std::string(key) + "=***" : std::string(pair));
        start = end + 1;
    }
    return masked;
}
