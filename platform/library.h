// Shared libraries bound at run time by file name. A library that does not load
// leaves every symbol unbound; callers then report their operation as failed.
#pragma once

#include <string>

namespace platform {

class Library {
public:
    enum class Search {
        program_folder_then_system,
        program_folder_only,
    };

    // `file_name` is a bare file name, looked for where `search` says.
    explicit Library(std::string file_name, Search search = Search::program_folder_then_system);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // True when the library is loaded; loading a loaded library does nothing.
    bool load();
    void unload();
    bool is_loaded() const { return m_handle != nullptr; }
    const std::string& file_name() const { return m_file_name; }

    // Address of an export, or nullptr when unloaded or not exported.
    void* symbol(const char* name) const;

    template <class Function>
    Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(symbol(name));
    }

private:
    std::string m_file_name;
    Search m_search;
    void* m_handle = nullptr;
};

}  // namespace platform

// The export `name` of `library`, typed by its declaration in the library's
// header, so the name and the type cannot drift apart; nullptr while unbound.
#define BOUND_EXPORT(library, name) ((library).function<decltype(name)>(#name))
