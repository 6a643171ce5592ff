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

void append_encoded(std::string& out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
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
        query.append(query.empty() ? "" : "&").append(key).append("=");
        append_encoded(query, *gbk);
    }
    return query;
}

std::optional<std::string> form_text(std::string_view action, const std::vector<FormField>& fields)
{
    std::vector<FormField> all{{"act", action}};
    all.insert(all.end(), fields.begin(), fields.end());
    return query_text(all);
}

std::string masked_form(std::string_view form)
{
    std::string masked;
    size_t start = 0;
    while (start <= form.size()) {
        const size_t end = std::min(form.find('&', start), form.size());
        const std::string_view pair = form.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        const bool secret = equals != std::string_view::npos
            && std::find(kSecretFields.begin(), kSecretFields.end(), key) != kSecretFields.end();
        if (start > 0)
            masked += '&';
        masked.append(secret ? std::string(key) + "=***" : std::string(pair));
        start = end + 1;
    }
    return masked;
}
