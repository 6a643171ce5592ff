// A throw-away program folder for one test: the program's logic runs against
// it, and it is removed afterwards.
#pragma once

#include <string>

class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

    // Copies a file or folder of the built program folder into this one.
    void copy_from_build(const std::string& name) const;
    void write_file(const std::string& name, const std::string& content) const;
    std::string read_file(const std::string& name) const;

private:
    std::string m_path;
    std::string m_previous;
};
