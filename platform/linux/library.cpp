/*
 * Library wraps dlopen, dlsym and dlclose. load tries the file in the program folder first and
 * then, unless the search is limited to that folder, the bare name through the system loader;
 * failures are logged at debug level. The destructor unloads, so symbols taken from it must not
 * outlive it.
 */
#include "platform/library.h"

#include "platform/log.h"
#include "platform/program_folder.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

Library::Library(std::string file_name, Search search)
    : m_file_name(std::move(file_name))
    , m_search(search)
{
}

Library::~Library()
{
    unload();
}

bool Library::load()
{
    // A second load keeps the handle already held.
    if (m_handle)
        return true;
    // The folder is read at load time, so a program folder set later still counts.
    const std::string local = program_path(m_file_name);
    // dlopen sees the folder path only when a file exists there.
    if (access(local.c_str(), F_OK) == 0)
        m_handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle && m_search == Search::program_folder_then_system)
        m_handle = dlopen(m_file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror may give null, so a fixed text stands in.
        const char* why = dlerror();
        log_write(LogLevel::debug, "platform.library", m_file_name + ": " + (why ? why : "not loaded"));
    }
    return m_handle != nullptr;
}

void Library::unload()
{
    if (!m_handle)
        return;
    // Closing the handle can unmap the library, so addresses from symbol are not to be used after
    // this.
    dlclose(m_handle);
    m_handle = nullptr;
}

void* Library::symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

}  // namespace platform
