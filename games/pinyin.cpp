/*
 * Maps GBK text to pinyin initials by reading each two-byte pair as a 16-bit code and finding the
 * range in kRanges that holds it. pinyin_initials_of converts UTF-8 to GBK first.
 */
#include "games/pinyin.h"

#include "platform/gbk.h"

#include <array>
#include <cstdint>

namespace {

struct InitialRange {
    uint16_t first;
    uint16_t last;
    char letter;
};

// GB2312 level 1, in pinyin order; I, U and V begin no syllable.
constexpr std::array<InitialRange, 23> kRanges{{
    {0xB0A1, 0xB0C4, 'A'},
    {0xB0C5, 0xB2C0, 'B'},
    {0xB2C1, 0xB4ED, 'C'},
    {0xB4EE, 0xB6E9, 'D'},
    {0xB6EA, 0xB7A1, 'E'},
    {0xB7A2, 0xB8C0, 'F'},
    {0xB8C1, 0xB9FD, 'G'},
    {0xB9FE, 0xBBF6, 'H'},
    {0xBBF7, 0xBFA5, 'J'},
    {0xBFA6, 0xC0AB, 'K'},
    {0xC0AC, 0xC2E7, 'L'},
    {0xC2E8, 0xC4C2, 'M'},
    {0xC4C3, 0xC5B5, 'N'},
    {0xC5B6, 0xC5BD, 'O'},
    {0xC5BE, 0xC6D9, 'P'},
    {0xC6DA, 0xC8BA, 'Q'},
    {0xC8BB, 0xC8F5, 'R'},
    {0xC8F6, 0xCBF9, 'S'},
    {0xCBFA, 0xCDD9, 'T'},
    {0xCDDA, 0xCEF3, 'W'},
    {0xCEF4, 0xD1B8, 'X'},
    {0xD1B9, 0xD4D0, 'Y'},
    {0xD4D1, 0xD7F9, 'Z'},
}};

uint8_t byte_at(std::string_view text, size_t index)
{
    // Reads past the end as zero, which completes an odd final byte.
    return index < text.size() ? static_cast<uint8_t>(text[index]) : 0;
}

}  // namespace

char get_pinyin_initial(std::string_view pair)
{
    // The lead byte is the high byte and the trail byte the low one: bytes 0xB0 0xA1 give 0xB0A1,
    // the first code of the 'A' range.
    const auto code = static_cast<uint16_t>(byte_at(pair, 0) * 256 + byte_at(pair, 1));
    for (const InitialRange& range : kRanges)
        if (code >= range.first && code <= range.last)
            return range.letter;
    return '\0';
}

std::string get_pinyin_initials(std::string_view gbk, bool upper)
{
    std::string initials;
    // One character per pair, so the result is half the input's length, rounded up.
    for (size_t index = 0; index < gbk.size(); index += 2) {
        const char letter = get_pinyin_initial(gbk.substr(index, 2));
        initials += upper ? letter : static_cast<char>(letter + 32);
    }
    return initials;
}

std::string pinyin_initials_of(std::string_view utf8_name)
{
    const auto gbk = platform::utf8_to_gbk(utf8_name);
    // With `upper`, a pair outside every range adds a '\0' character to the result.
    return gbk ? get_pinyin_initials(*gbk, true) : std::string();
}
