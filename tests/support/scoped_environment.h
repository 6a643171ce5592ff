// Sets an environment variable for one test and puts back what was there.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Records the variable's value, or its absence, at construction and applies the given value, where
// nullopt unsets it. The destructor restores the recorded state. Nested instances for one name
// must end in reverse order. Copying is deleted so that the restore runs once.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        put(value);
    }
    ~ScopedEnvironment() { put(m_previous); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void put(const std::optional<std::string>& value) const
    {
        if (value)
            setenv(m_name.c_str(), value->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};
