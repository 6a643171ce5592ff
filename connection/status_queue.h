// The status texts on their way from any thread to the window's status line,
// which takes one a second. A ring of ten slots holds at most nine waiting
// texts; a text that comes while nine wait is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

class StatusQueue {
public:
    static constexpr size_t kSlots = 10;
    // Longer texts are cut to this many characters, never inside one.
    static constexpr size_t kMaxCharacters = 255;

    // Safe from several threads at once. False when the text was dropped.
    bool post(const std::string& text);
    // The oldest waiting text, if any.
    std::optional<std::string> take();
    size_t waiting() const;

private:
    mutable std::mutex m_mutex;
    std::array<std::string, kSlots> m_slots;
    size_t m_head = 0;  // next slot to take
    size_t m_tail = 0;  // next slot to fill
};

// `text` (UTF-8) cut to at most `characters` characters.
std::string cut_to_characters(const std::string& text, size_t characters);
