/*
 * Converts between a list of strings and the text notation of a registry multi-string, and uses it
 * to put the dial-up binding first in the stored binding list. read_multi_string strips the
 * prefix, code_units turns the comma-separated byte pairs into UTF-16 units, and the units are
 * split at zero characters. multi_string_text goes the other way and writes each unit as its low
 * byte, then its high byte. adjust_binding_order opens the key, reads the value, reorders it and
 * writes it back only when the order changed; it closes the key only after a write.
 */
#include "connection/binding_order.h"

#include "platform/registry.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr std::string_view kMultiStringPrefix = "hex(7):";
constexpr const char* kBindValue = "Bind";

// Accepts exactly two hexadecimal digits. A piece such as "a" or "041", or an empty piece between
// two commas, gives nullopt; any accepted piece is 0 to 255.
std::optional<unsigned> hex_byte(std::string_view text)
{
    const auto is_hex_digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (text.size() != 2 || !std::all_of(text.begin(), text.end(), is_hex_digit))
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(std::string(text), nullptr, 16));
}

// The UTF-16 code units of the notation's bytes.
std::optional<std::u16string> code_units(std::string_view bytes_text)
{
    std::u16string units;
    size_t start = 0;
    std::optional<unsigned> low;
    while (start < bytes_text.size()) {
        // A piece with no comma after it runs to the end of the text, so the last byte needs no
        // trailing comma, and empty text gives no units.
        const size_t comma = std::min(bytes_text.find(',', start), bytes_text.size());
        const auto byte = hex_byte(bytes_text.substr(start, comma - start));
        if (!byte)
            return std::nullopt;
        if (low) {
            // Bytes pair up little-endian: "41,00" gives the unit 0x0041.
            units.push_back(static_cast<char16_t>(*low | (*byte << 8)));
            low.reset();
        } else {
            low = byte;
        }
        start = comma + 1;
    }
    // An odd number of bytes cannot make whole units, so the whole text is refused.
    if (low)
        return std::nullopt;
    return units;
}

}  // namespace

std::string multi_string_text(const std::vector<std::string>& strings)
{
    std::u16string units;
    for (const std::string& text : strings) {
        units += QString::fromStdString(text).toStdU16String();
        units.push_back(u'\0');
    }
    // Each string ends with a zero unit, and one more zero ends the list. For example, {"A"} gives
    // the units A, 0, 0, written as "hex(7):41,00,00,00,00,00".
    units.push_back(u'\0');
    std::string stored(kMultiStringPrefix);
    char byte_text[4];
    for (size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<unsigned>(units[i]);
        // Low byte first, matching code_units; only the very first byte has no comma before it.
        std::snprintf(byte_text, sizeof byte_text, "%02x", unit & 0xFFu);
        stored += (i == 0 ? "" : ",") + std::string(byte_text);
        std::snprintf(byte_text, sizeof byte_text, "%02x", unit >> 8);
        stored += "," + std::string(byte_text);
    }
    return stored;
}

std::optional<std::vector<std::string>> read_multi_string(const std::string& stored)
{
    if (!stored.starts_with(kMultiStringPrefix))
        return std::nullopt;
    const auto units = code_units(std::string_view(stored).substr(kMultiStringPrefix.size()));
    if (!units)
        return std::nullopt;
    // The strings up to the empty one that ends the value.
    std::vector<std::string> strings;
    size_t start = 0;
    while (start < units->size()) {
        // Without a zero unit, the last string runs to the end of the units and is still kept.
        const size_t end = std::min(units->find(u'\0', start), units->size());
        // Two zero units in a row mark the end; nothing after them is read.
        if (end == start)
            break;
        strings.push_back(QString::fromStdU16String(units->substr(start, end - start)).toStdString());
        start = end + 1;
    }
    return strings;
}

bool dial_up_binding_first(std::vector<std::string>& bindings)
{
    const auto found = std::find(bindings.begin(), bindings.end(), kDialUpBinding);
    if (found == bindings.end())
        return false;
    // A swap, not a rotation: the old first entry takes the dial-up binding's place. When the
    // binding is already first, it swaps with itself and true is still returned, so the value is
    // written back unchanged.
    std::iter_swap(bindings.begin(), found);
    return true;
}

std::optional<std::string> adjust_binding_order()
{
    platform::RegistryKey key;
    // A missing key or value is not an error to show.
    if (!key.open(platform::RegistryHive::local_machine, kLinkageKey))
        return std::nullopt;
    const auto stored = key.get_string(kBindValue);
    if (!stored)
        return std::nullopt;
    // Checked here as well as in read_multi_string, so that a value of another kind gets its own
    // message.
    if (!stored->starts_with(kMultiStringPrefix))
        return "String list expected";
    auto bindings = read_multi_string(*stored);
    if (!bindings)
        return "Unable read MULTI_SZ value";
    // Nothing is written when no entry is the dial-up binding.
    if (!dial_up_binding_first(*bindings))
        return std::nullopt;
    // The key is closed only on this path; a failed write and a failed close give the same
    // message.
    if (!key.set_string(kBindValue, multi_string_text(*bindings)) || !key.close())
        return "Unable to write MULTI_SZ value";
    return std::nullopt;
}
