// The status texts on their way from any thread to the window's status line,
// which takes one a second. At most nine texts wait. A progress text that
// comes while nine wait is dropped; an outcome (what a connect or disconnect
// came to) always gets in: the oldest waiting progress text gives way, or,
// when only outcomes wait, the oldest of them.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

enum class StatusKind {
    progress,
    outcome,
};

class StatusQueue {
public:
    static constexpr size_t kMostWaiting = 9;
    // Longer texts are cut to this many characters, never inside one.
    static constexpr size_t kMaxCharacters = 255;

    // Safe from several threads at once. False when the text was dropped.
    bool post(const std::string& text, StatusKind kind = StatusKind::progress);
    // The oldest waiting text, if any.
    std::optional<std::string> take();
    size_t waiting() const;

private:
    struct Waiting {
        std::string text;
        StatusKind kind;
    };
    // Room for one more; false when a progress text finds none.
    bool makeRoom(StatusKind kind);

    mutable std::mutex m_mutex;
    std::deque<Waiting> m_waiting;
};

// `text` (UTF-8) cut to at most `characters` characters.
std::string cut_to_characters(const std::string& text, size_t characters);
