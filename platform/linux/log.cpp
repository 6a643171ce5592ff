/*
 * Writes timestamped log records to one file sink that a single mutex guards. log_open_file
 * replaces any open sink with the named file, opened for appending and closed on exec. log_write
 * drops records until a sink is open, and log_close closes it. Each record is the local time with
 * milliseconds, then the level, label and message separated by tabs, on one line.
 */
#include "platform/log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

std::mutex g_sink_lock;
FILE* g_sink = nullptr;

const char* level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    }
    // Reached only for a value outside the four named levels.
    return "?";
}

void write_timestamp(FILE* out)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // Microseconds become milliseconds, so 123456 prints as ".123".
    std::fprintf(out, "%s.%03ld", text, static_cast<long>(now.tv_usec / 1000));
}

// One record per line: line breaks and tabs inside a text are written escaped.
std::string one_line(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

void log_write(LogLevel level, std::string_view label, std::string_view message)
{
    std::lock_guard guard(g_sink_lock);
    if (!g_sink)
        return;
    write_timestamp(g_sink);
    // Tabs inside the label or message are escaped, so the four fields stay separable.
    std::fprintf(g_sink, "\t%s\t%s\t%s\n", level_name(level), one_line(label).c_str(), one_line(message).c_str());
    // Each line is flushed so a process that is ended at once keeps its log.
    std::fflush(g_sink);
}

bool log_open_file(const std::string& path)
{
    std::lock_guard guard(g_sink_lock);
    if (g_sink)
        std::fclose(g_sink);
    // A failed open leaves the sink null, so later writes are dropped and false is returned.
    g_sink = std::fopen(path.c_str(), "ae");
    return g_sink != nullptr;
}

void log_close()
{
    std::lock_guard guard(g_sink_lock);
    if (g_sink)
        std::fclose(g_sink);
    g_sink = nullptr;
}

}  // namespace platform
