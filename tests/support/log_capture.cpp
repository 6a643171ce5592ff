/*
 * Points the platform log's file sink at a per-process file in the temporary folder while the
 * object lives, and parses that file back into (label, message) pairs. The constructor removes any
 * leftover file before opening, so lines from an earlier run with the same process id cannot leak
 * in. The destructor closes the sink before deleting the file.
 */
#include "support/log_capture.h"

#include "platform/log.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

LogCapture::LogCapture()
{
    m_path = (std::filesystem::temp_directory_path() / ("quillon-log-" + std::to_string(getpid()) + ".txt")).string();
    std::filesystem::remove(m_path);
    platform::log_open_file(m_path);
}

LogCapture::~LogCapture()
{
    platform::log_close();
    std::filesystem::remove(m_path);
}

std::vector<LogLine> LogCapture::lines() const
{
    return read(m_path);
}

std::vector<LogLine> LogCapture::read(const std::string& path)
{
    // Lines are: time, level, label, message, separated by tabs.
    std::vector<LogLine> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t level = line.find('\t');
        const size_t label = line.find('\t', level + 1);
        // A line with fewer than three tabs ends with npos here and is skipped. The message keeps
        // any further tabs, so "t\tINFO\tnet\ta\tb" gives ("net", "a\tb").
        const size_t message = line.find('\t', label + 1);
        if (message == std::string::npos)
            continue;
        lines.emplace_back(line.substr(label + 1, message - label - 1), line.substr(message + 1));
    }
    return lines;
}

bool contains_in_order(const std::vector<LogLine>& lines, const std::vector<LogLine>& expected)
{
    // Greedy subsequence match: a line advances only on the next expected entry. An empty expected
    // list is always contained.
    size_t next = 0;
    for (const LogLine& line : lines)
        if (next < expected.size() && line == expected[next])
            ++next;
    return next == expected.size();
}
