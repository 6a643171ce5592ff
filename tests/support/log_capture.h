// Switches the debug log's file sink on for one test and reads back the
// (label, message) pairs it wrote, in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

using LogLine = std::pair<std::string, std::string>;

class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::vector<LogLine> lines() const;
    const std::string& path() const { return m_path; }

    static std::vector<LogLine> read(const std::string& path);

private:
    std::string m_path;
};

// True when `expected` occurs in `lines` in this order (other lines may come between).
bool contains_in_order(const std::vector<LogLine>& lines, const std::vector<LogLine>& expected);
