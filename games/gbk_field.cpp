#include "games/gbk_field.h"

#include "platform/gbk.h"

#include <algorithm>

namespace {

bool is_lead_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

std::optional<std::string> gbk_field_utf8(std::string_view gbk, size_t field_length)
{
    size_t end = 0;
    while (end < gbk.size()) {
        const size_t width = is_lead_byte(gbk[end]) ? 2 : 1;
        if (end + width > field_length)
            break;
        end += width;
    }
    // Bytes past the field are dropped; a lead byte without its pair is still invalid GBK.
    return platform::gbk_to_utf8(gbk.substr(0, std::min(end, gbk.size())));
}
