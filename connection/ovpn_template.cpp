/*
 * Builds the configuration text handed to the client library. The template's placeholders are
 * filled in, the text is split into lines, and the lines are copied into fixed NUL-terminated
 * slots. A null-terminated pointer array points at those slots.
 */
#include "connection/ovpn_template.h"

#include <cstring>

namespace {

void replace_all(std::string& text, const std::string& placeholder, const std::string& value)
{
    // The search goes on after the inserted value, so a value that itself contains the placeholder
    // is not replaced again and the loop ends.
    for (size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += value.size())
        text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string fill_ovpn_template(std::string text, const std::string& host, int32_t port)
{
    replace_all(text, "@host", " " + host + "  ");
    replace_all(text, "@port", " " + std::to_string(port) + "  ");
    return text;
}

std::vector<std::string> ovpn_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // Skipping the break means a final "\n" adds no empty last line: "a\n" gives ["a"],
        // "a\n\nb" gives ["a", "", "b"], and an empty text gives no lines.
        start = end + 1;
    }
    return lines;
}

bool OvpnLineBuffer::fill(const std::vector<std::string>& lines, std::string& error)
{
    // Both checks run before anything is cleared, so a failed fill leaves the previous lines in
    // place.
    if (lines.size() > kOvpnMostLines) {
        error = "the template has " + std::to_string(lines.size()) + " lines, more than " + std::to_string(kOvpnMostLines);
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // A slot must keep one byte for the NUL: 199 characters fit, 200 do not.
        if (lines[i].size() >= kOvpnSlotSize) {
            error = "line " + std::to_string(i + 1) + " of the template has " + std::to_string(lines[i].size())
                + " characters, more than " + std::to_string(kOvpnSlotSize - 1);
            return false;
        }
    }
    // The zeroed slots supply each line's NUL after memcpy. The nulled pointers end the array
    // after the last line; even 50 lines leave entry 50 null.
    m_slots.fill('\0');
    m_pointers.fill(nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        char* slot = m_slots.data() + i * kOvpnSlotSize;
        std::memcpy(slot, lines[i].data(), lines[i].size());
        m_pointers[i] = slot;
    }
    m_count = lines.size();
    return true;
}
