// The body bytes that the requests being read or handled hold in all, kept
// within a bound so that many large bodies at once cannot exhaust memory.
#pragma once

#include <atomic>
#include <cstddef>

namespace validation {

class BodyBudget {
public:
    explicit BodyBudget(size_t limit)
        : m_limit(limit) {}

    // False, taking nothing, when `bytes` more would pass the bound.
    bool take(size_t bytes)
    {
        size_t held = m_held.load();
        do {
            if (bytes > m_limit - held)
                return false;
        } while (!m_held.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void give_back(size_t bytes) { m_held -= bytes; }

private:
    const size_t m_limit;
    std::atomic<size_t> m_held = 0;
};

}  // namespace validation
