// The OpenVPN configuration of one dial: the template "ovpn.vpn" with the
// node's address and port put in, laid out in the fixed line buffer that the
// client library reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Line buffer limits: 50 lines, each in a 200-byte slot with its NUL.
constexpr size_t kOvpnMostLines = 50;
constexpr size_t kOvpnSlotSize = 200;

// Every "@host" becomes " host  " and then every "@port" becomes " port  ";
// the spaces keep the values apart from the words beside them.
std::string fill_ovpn_template(std::string text, const std::string& host, int32_t port);

// The lines of `text` (LF or CRLF); a final line break ends the last line.
std::vector<std::string> ovpn_lines(const std::string& text);

// The lines in their slots and the null-terminated array pointing at them.
class OvpnLineBuffer {
public:
    // False with `error` set when there are too many lines or one is too long;
    // nothing is copied then.
    bool fill(const std::vector<std::string>& lines, std::string& error);

    char** lines() { return m_pointers.data(); }
    int last_index() const { return static_cast<int>(m_count) - 1; }

private:
    std::array<char, kOvpnMostLines * kOvpnSlotSize> m_slots{};
    std::array<char*, kOvpnMostLines + 1> m_pointers{};
    size_t m_count = 0;
};
