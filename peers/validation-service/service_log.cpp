#include "peers/validation-service/service_log.h"

#include "peers/validation-service/wire_codec.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace validation {

void log_line(std::string_view text)
{
    static std::mutex mutex;
    const std::string time = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    const std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s %.*s\n", time.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

bool is_secret_field(std::string_view key)
{
    // Every field that carries a password to an action or a page, in any case.
    static constexpr std::string_view kSecrets[] = {"pwd", "pw", "userpws", "password"};
    const auto same_letters = [key](std::string_view secret) {
        return key.size() == secret.size()
            && std::equal(key.begin(), key.end(), secret.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    return std::any_of(std::begin(kSecrets), std::end(kSecrets), same_letters);
}

std::string printable(std::string_view text, size_t max_bytes)
{
    bool cut = false;
    if (text.size() > max_bytes) {
        size_t end = max_bytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;  // do not split a UTF-8 sequence
        text = text.substr(0, end);
        cut = true;
    }
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return cut ? out + "..." : out;
}

std::string mask_query(std::string_view raw_query)
{
    std::string out;
    size_t start = 0;
    while (start <= raw_query.size()) {
        size_t end = raw_query.find('&', start);
        if (end == std::string_view::npos)
            end = raw_query.size();
        const std::string_view pair = raw_query.substr(start, end - start);
        const std::string_view raw_key = pair.substr(0, pair.find('='));
        const auto key = percent_decode(raw_key);
        if (!out.empty())
            out += '&';
        out += key && is_secret_field(*key) ? std::string(raw_key) + "=***" : std::string(pair);
        start = end + 1;
    }
    return printable(out);
}

}  // namespace validation
