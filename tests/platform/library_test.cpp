/*
 * Tests Library, which loads a shared library by file name and binds its exports by name. With
 * program_folder_only, the library is looked for in the TempProgramFolder; without it, the system
 * search finds it. A second load does nothing. A missing library, a missing export or a library
 * that has been unloaded gives false or nullptr.
 */
#include "platform/library.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(Library, LoadsFromTheProgramFolderAndBindsByName)
{
    TempProgramFolder folder;
    // The library is copied into the program folder, the only place program_folder_only looks.
    folder.copy_from_build("libkzr_icp.so");
    platform::Library library("libkzr_icp.so", platform::Library::Search::program_folder_only);
    ASSERT_TRUE(library.load());
    ASSERT_TRUE(library.load());  // a second load is a no-op
    // The pointer is typed as int(), and calling it is expected to return 1.
    auto* init = library.function<int()>("ks_kzr_icp_init");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(library.symbol("no_such_export"), nullptr);
    library.unload();
    EXPECT_FALSE(library.is_loaded());
    // After unload, lookups give nullptr instead of an address in code that is no longer loaded.
    EXPECT_EQ(library.symbol("ks_kzr_icp_init"), nullptr);
}

TEST(Library, AMissingLibraryLeavesEverythingUnbound)
{
    TempProgramFolder folder;
    platform::Library local("libkzr_icp.so", platform::Library::Search::program_folder_only);
    // The folder is empty here, so the load fails even if a library of that name exists elsewhere.
    EXPECT_FALSE(local.load());
    EXPECT_EQ(local.symbol("ks_kzr_icp_init"), nullptr);
    platform::Library anywhere("libdoes_not_exist.so");
    EXPECT_FALSE(anywhere.load());
}

TEST(Library, FallsBackToTheSystemSearch)
{
    TempProgramFolder folder;
    // libz.so.1 is not in the program folder, so its load shows that the system search is used
    // when no search option is given.
    platform::Library zlib("libz.so.1");
    ASSERT_TRUE(zlib.load());
    EXPECT_NE(zlib.symbol("uncompress"), nullptr);
}

}  // namespace
