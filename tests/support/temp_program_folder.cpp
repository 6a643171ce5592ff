/*
 * Creates a unique temporary folder and makes it the platform's program folder while the object
 * lives. Afterwards it restores the previous folder and deletes the temporary one. The file
 * helpers resolve names against this folder and create parent folders as needed.
 */
#include "support/temp_program_folder.h"

#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

namespace fs = std::filesystem;

TempProgramFolder::TempProgramFolder()
    : m_previous(platform::program_folder())
{
    std::string pattern = (fs::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create a temporary folder";
    // The trailing slash lets names be appended directly, as copy_from_build and the file helpers
    // do.
    m_path = pattern + "/";
    platform::set_program_folder(m_path);
}

TempProgramFolder::~TempProgramFolder()
{
    platform::set_program_folder(m_previous);
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void TempProgramFolder::copy_from_build(const std::string& name) const
{
    const fs::path target = m_path + name;
    fs::create_directories(target.parent_path());
    // The build path is joined by string concatenation, so QUILLON_BUILT_PROGRAM_DIR must end with
    // a separator. This overload of fs::copy throws filesystem_error when the source is missing.
    fs::copy(QUILLON_BUILT_PROGRAM_DIR + name, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void TempProgramFolder::write_file(const std::string& name, const std::string& content) const
{
    const fs::path target = m_path + name;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

std::string TempProgramFolder::read_file(const std::string& name) const
{
    std::ifstream in(m_path + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}
