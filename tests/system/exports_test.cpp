// The delivered library as the program binds it: by file name, export by export.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(SystemExports, TheNineExportsAndNothingElseAreBound)
{
    void* library = dlopen(QUILLON_BUILT_PROGRAM_DIR "libkzr_system.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"auto_start", "delete_auto_start", "check_auto_start_status", "add_reg_value_l2tp",
                             "delete_reg_value_l2tp", "get_os_version", "install_services", "uninstall_services", "start_service"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // The program also looks up "add_reg_value", which was never exported.
    for (const char* name : {"add_reg_value", "system_say", "_ZN8platform14program_folderEv"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    auto* os_version = reinterpret_cast<int (*)()>(dlsym(library, "get_os_version"));
    ASSERT_NE(os_version, nullptr);
    EXPECT_GT(os_version(), 0);
    dlclose(library);
}

}  // namespace
