#include "platform/gbk.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::optional<std::string> convert(const char* to, const char* from, std::string_view input)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // GBK never needs more than two bytes per character, UTF-8 never more than
    // three per GBK pair, so twice the input plus a little always suffices.
    std::string output(input.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    char* out = output.data();
    size_t out_left = output.size();
    const size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    // Trailing input that stops short of a whole character counts as invalid too.
    if (result == static_cast<size_t>(-1) || in_left != 0)
        return std::nullopt;
    output.resize(output.size() - out_left);
    return output;
}

}  // namespace

std::optional<std::string> utf8_to_gbk(std::string_view utf8)
{
    return convert("GBK", "UTF-8", utf8);
}

std::optional<std::string> gbk_to_utf8(std::string_view gbk)
{
    return convert("UTF-8", "GBK", gbk);
}

namespace {

// The terminal's encoding as its locale variables name it.
bool terminal_speaks_gbk()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return strcasestr(value, "GBK") || strcasestr(value, "GB2312") || strcasestr(value, "GB18030");
    }
    return false;
}

}  // namespace

std::string gbk_for_stream(std::FILE* stream, std::string_view gbk)
{
    if (!isatty(fileno(stream)) || terminal_speaks_gbk())
        return std::string(gbk);
    return gbk_to_utf8(gbk).value_or(std::string(gbk));
}

}  // namespace platform
