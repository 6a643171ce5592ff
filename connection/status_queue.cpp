#include "connection/status_queue.h"

namespace {

bool is_continuation_byte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string cut_to_characters(const std::string& text, size_t characters)
{
    size_t counted = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(static_cast<unsigned char>(text[i])))
            continue;
        if (counted == characters)
            return text.substr(0, i);
        ++counted;
    }
    return text;
}

bool StatusQueue::post(const std::string& text)
{
    std::string slot_text = cut_to_characters(text, kMaxCharacters);
    std::lock_guard lock(m_mutex);
    const size_t next = (m_tail + 1) % kSlots;
    // One slot stays free, so a full ring is told apart from an empty one.
    if (next == m_head)
        return false;
    m_slots[m_tail] = std::move(slot_text);
    m_tail = next;
    return true;
}

std::optional<std::string> StatusQueue::take()
{
    std::lock_guard lock(m_mutex);
    if (m_head == m_tail)
        return std::nullopt;
    std::string text = std::move(m_slots[m_head]);
    m_slots[m_head].clear();
    m_head = (m_head + 1) % kSlots;
    return text;
}

size_t StatusQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return (m_tail + kSlots - m_head) % kSlots;
}
