/*
 * Cuts texts to whole UTF-8 characters and keeps them in a deque under one mutex. post cuts the
 * text first, then makes room and appends. take removes the oldest text. makeRoom is the only
 * place that drops texts.
 */
#include "connection/status_queue.h"

#include <algorithm>

namespace {

bool is_continuation_byte(unsigned char byte)
{
    // A continuation byte has the bit pattern 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string cut_to_characters(const std::string& text, size_t characters)
{
    size_t counted = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(static_cast<unsigned char>(text[i])))
            continue;
        // The cut falls at the lead byte of the first character past the limit: "aé" cut to 1
        // gives "a", and a limit of 0 gives "".
        if (counted == characters)
            return text.substr(0, i);
        ++counted;
    }
    return text;
}

bool StatusQueue::post(const std::string& text, StatusKind kind)
{
    // The cut is made before locking, so other threads do not wait while a long text is scanned.
    std::string cut = cut_to_characters(text, kMaxCharacters);
    std::lock_guard lock(m_mutex);
    if (!makeRoom(kind))
        return false;
    m_waiting.push_back({std::move(cut), kind});
    return true;
}

bool StatusQueue::makeRoom(StatusKind kind)
{
    if (m_waiting.size() < kMostWaiting)
        return true;
    if (kind == StatusKind::progress)
        return false;
    const auto progress = std::find_if(m_waiting.begin(), m_waiting.end(),
                                       [](const Waiting& each) { return each.kind == StatusKind::progress; });
    // When no progress text waits, the front entry, the oldest outcome, is dropped.
    m_waiting.erase(progress != m_waiting.end() ? progress : m_waiting.begin());
    return true;
}

std::optional<std::string> StatusQueue::take()
{
    std::lock_guard lock(m_mutex);
    if (m_waiting.empty())
        return std::nullopt;
    std::string text = std::move(m_waiting.front().text);
    m_waiting.pop_front();
    return text;
}

size_t StatusQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
}
