#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>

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

}  // namespace platform
