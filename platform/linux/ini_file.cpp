/*
 * IniFile keeps a file as a vector of line texts, and parse_line classifies a line as section
 * header, key or other each time one is examined. Lookups scan those lines and match names without
 * regard to ASCII case; the first section or key of a name is the one used. Writes edit, insert or
 * remove lines, so comments and unknown lines survive, and save writes every line back through
 * replace_file with the byte order mark and line break style found on load.
 */
#include "platform/ini_file.h"

#include "platform/file_replace.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Stripped on load when present and written back by save.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only A to Z are folded; other bytes, UTF-8 included, must match exactly.
bool same_name(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// What one line of the file is.
struct ParsedLine {
    enum Kind { other,
                section,
                key } kind = other;
    // Both views point into the text given to parse_line and live only as long as it.
    std::string_view name;
    std::string_view value;
};

ParsedLine parse_line(std::string_view line)
{
    const std::string_view text = trim(line);
    // Only ';' marks a comment: "#a=b" reads as key "#a".
    if (text.empty() || text.front() == ';')
        return {};
    if (text.front() == '[') {
        const size_t close = text.find(']');
        // Text after ']' is ignored and a header without one takes the rest of the line: "[net] x"
        // and "[net" both name "net".
        return {ParsedLine::section, trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)), {}};
    }
    const size_t equals = text.find('=');
    // Lines without '=' or with an empty name before it are other lines.
    if (equals == std::string_view::npos || trim(text.substr(0, equals)).empty())
        return {};
    // The split is at the first '=', so "a=b=c" has value "b=c".
    return {ParsedLine::key, trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

std::string_view unquote(std::string_view value)
{
    // Only a matching pair is removed: "'x\"" stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Decimal or, after '$' or "0x", hex, with an optional sign; "$FF" gives 255, "-0x80000000" gives
// INT32_MIN, and "0x80000000", "0x" or "12a" give nothing.
std::optional<int32_t> parse_int(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// "left" joined to "right" by `separator`, as one line of the file.
std::string joined(std::string_view left, std::string_view separator, std::string_view right)
{
    std::string line;
    line.reserve(left.size() + separator.size() + right.size());
    line.append(left).append(separator).append(right);
    return line;
}

// A CR or LF would split one entry into several lines on save.
bool breaks_lines(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

IniFile::IniFile(std::string path)
    : m_path(std::move(path))
{
    std::ifstream in(m_path, std::ios::binary);
    // A missing or unreadable file leaves no lines, so reads fall back and save creates the file.
    if (!in)
        return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string content = buffer.str();
    if (content.starts_with(kBom)) {
        m_bom = true;
        content.erase(0, kBom.size());
    }
    const size_t first_break = content.find('\n');
    // Line breaks are judged by the first one only; a file without any is saved with LF.
    m_crlf = first_break != std::string::npos && first_break > 0 && content[first_break - 1] == '\r';
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        // After the last '\n' nothing remains, so a final line break adds no empty line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}

std::optional<IniFile::Section> IniFile::find_section(std::string_view section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const ParsedLine line = parse_line(m_lines[i]);
        if (line.kind != ParsedLine::section || !same_name(line.name, trim(section)))
            continue;
        size_t end = i + 1;
        // A section runs to the next header or the file's end; later sections of the same name are
        // never reached.
        while (end < m_lines.size() && parse_line(m_lines[end]).kind != ParsedLine::section)
            ++end;
        return Section{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::find_key(const Section& where, std::string_view key) const
{
    for (size_t i = where.header + 1; i < where.end; ++i) {
        const ParsedLine line = parse_line(m_lines[i]);
        if (line.kind == ParsedLine::key && same_name(line.name, trim(key)))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto where = find_section(section);
    if (!where)
        return std::nullopt;
    const auto index = find_key(*where, key);
    if (!index)
        return std::nullopt;
    // The line is parsed again and its value copied without surrounding quotes.
    return std::string(unquote(parse_line(m_lines[*index]).value));
}

std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view fallback) const
{
    return value(section, key).value_or(std::string(fallback));
}

int32_t IniFile::read_int(std::string_view section, std::string_view key, int32_t fallback) const
{
    const auto text = value(section, key);
    // A value that is no number, such as "yes", yields the fallback.
    return text ? parse_int(*text).value_or(fallback) : fallback;
}

bool IniFile::read_bool(std::string_view section, std::string_view key, bool fallback) const
{
    // Any nonzero integer is true; "true" is no number, so the fallback decides.
    return read_int(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::section_names() const
{
    std::vector<std::string> names;
    // Names come in file order, duplicates included.
    for (const std::string& text : m_lines) {
        const ParsedLine line = parse_line(text);
        if (line.kind == ParsedLine::section)
            names.emplace_back(line.name);
    }
    return names;
}

std::vector<std::string> IniFile::key_names(std::string_view section) const
{
    std::vector<std::string> names;
    const auto where = find_section(section);
    if (!where)
        return names;
    for (size_t i = where->header + 1; i < where->end; ++i) {
        const ParsedLine line = parse_line(m_lines[i]);
        if (line.kind == ParsedLine::key)
            names.emplace_back(line.name);
    }
    return names;
}

void IniFile::insert_line(size_t index, std::string text)
{
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(index), std::move(text));
}

bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    // Names are matched without their blanks, as they are read back; a key
    // that would read back as a section or a comment is refused.
    section = trim(section);
    key = trim(key);
    // "a=b" as a key would read back as key "a", so it is refused like names that break lines.
    if (key.empty() || key.front() == '[' || key.front() == ';' || key.find('=') != std::string_view::npos
        || section.find(']') != std::string_view::npos || breaks_lines(section) || breaks_lines(key)
        || breaks_lines(value))
        return false;
    const auto where = find_section(section);
    if (!where) {
        // A new section goes at the file's end.
        m_lines.push_back(joined("[", section, "]"));
        m_lines.push_back(joined(key, "=", value));
        return true;
    }
    if (const auto index = find_key(*where, key)) {
        // The key keeps its spelling in the file; only the value changes.
        m_lines[*index] = joined(parse_line(m_lines[*index]).name, "=", value);
        return true;
    }
    // The key goes after the section's last non-blank line, so blank lines before the next header
    // stay below it: with "[s]", "a=1", "" it lands after "a=1".
    size_t after = where->header + 1;
    for (size_t i = where->header + 1; i < where->end; ++i)
        if (!trim(m_lines[i]).empty())
            after = i + 1;
    insert_line(after, joined(key, "=", value));
    return true;
}

bool IniFile::write_int(std::string_view section, std::string_view key, int64_t value)
{
    return write_string(section, key, std::to_string(value));
}

bool IniFile::write_bool(std::string_view section, std::string_view key, bool value)
{
    return write_string(section, key, value ? "1" : "0");
}

void IniFile::erase_key(std::string_view section, std::string_view key)
{
    const auto where = find_section(section);
    if (!where)
        return;
    if (const auto index = find_key(*where, key))
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*index));
}

void IniFile::erase_section(std::string_view section)
{
    const auto where = find_section(section);
    if (!where)
        return;
    // Removes the header and every line up to the next header, comments inside included.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(where->header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(where->end));
}

bool IniFile::save() const
{
    std::string content(m_bom ? kBom : std::string_view());
    const char* line_break = m_crlf ? "\r\n" : "\n";
    for (const std::string& line : m_lines)
        content.append(line).append(line_break);

    return replace_file(m_path, content) == ReplaceResult::done;
}

}  // namespace platform
