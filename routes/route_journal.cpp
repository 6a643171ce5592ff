#include "routes/route_journal.h"

#include "core/kzr_log.h"
#include "platform/file_replace.h"
#include "platform/ipv4.h"
#include "platform/process.h"
#include "platform/program_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr const char* kJournalFile = "user/route.journal";
constexpr const char* kLogLabel = "route_journal";

// A token is 128 random bits in hexadecimal.
constexpr size_t kTokenLength = 32;

using Entry = Troute_journal::Entry;
using Kind = Entry::Kind;
using Scope = Troute_journal::Scope;

const char* scope_text(Scope scope)
{
    return scope == Scope::program ? "program" : "connection";
}

std::optional<Scope> scope_of(const std::string& text)
{
    if (text == "program")
        return Scope::program;
    if (text == "connection")
        return Scope::connection;
    return std::nullopt;
}

void write_route(std::ostream& out, const platform::RouteRow& row)
{
    out << ' ' << platform::dotted(row.destination) << ' ' << platform::dotted(row.mask) << ' ' << platform::dotted(row.next_hop) << ' '
        << row.if_index << ' ' << row.metric << ' ' << unsigned{row.protocol};
}

// route|forget SCOPE ROUTE, raise ROUTE METRIC PROTOCOL (the original ones),
// process PID IDENTITY TOKEN; ROUTE is destination, mask, next hop,
// interface index, metric and protocol.
std::string line_of(const Entry& entry)
{
    std::ostringstream out;
    switch (entry.kind) {
    case Kind::route:
    case Kind::forget:
        out << (entry.kind == Kind::route ? "route " : "forget ") << scope_text(entry.scope);
        write_route(out, entry.route);
        break;
    case Kind::raise:
        out << "raise";
        write_route(out, entry.route);
        out << ' ' << entry.original_metric << ' ' << unsigned{entry.original_protocol};
        break;
    case Kind::process:
        out << "process " << entry.pid << ' ' << (entry.identity.empty() ? "-" : entry.identity) << ' ' << entry.token;
        break;
    }
    out << '\n';
    return out.str();
}

template <class Number>
bool read_number(std::istream& in, Number& value, uint64_t largest)
{
    std::string text;
    if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return false;
    const uint64_t number = std::stoull(text);
    if (number > largest)
        return false;
    value = static_cast<Number>(number);
    return true;
}

bool read_address(std::istream& in, uint32_t& value)
{
    std::string text;
    if (!(in >> text))
        return false;
    const auto address = platform::parse_ipv4(text);
    if (address)
        value = *address;
    return address.has_value();
}

bool read_route(std::istream& in, platform::RouteRow& row)
{
    return read_address(in, row.destination) && read_address(in, row.mask) && read_address(in, row.next_hop)
        && read_number(in, row.if_index, UINT32_MAX) && read_number(in, row.metric, UINT32_MAX) && read_number(in, row.protocol, 255);
}

bool is_token(const std::string& text)
{
    return text.size() == kTokenLength && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<Entry> entry_of(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    Entry entry;
    bool read = false;
    if (word == "route" || word == "forget") {
        entry.kind = word == "route" ? Kind::route : Kind::forget;
        std::string scope;
        in >> scope;
        const auto known = scope_of(scope);
        entry.scope = known.value_or(Scope::connection);
        read = known && read_route(in, entry.route);
    } else if (word == "raise") {
        entry.kind = Kind::raise;
        read = read_route(in, entry.route) && read_number(in, entry.original_metric, UINT32_MAX)
            && read_number(in, entry.original_protocol, 255);
    } else if (word == "process") {
        entry.kind = Kind::process;
        read = read_number(in, entry.pid, INT32_MAX) && entry.pid > 0 && in >> entry.identity && in >> entry.token && is_token(entry.token);
    }
    std::string rest;
    if (!read || in >> rest)
        return std::nullopt;
    return entry;
}

bool same_route(const platform::RouteRow& a, const platform::RouteRow& b)
{
    return a.destination == b.destination && a.mask == b.mask && a.next_hop == b.next_hop && a.if_index == b.if_index
        && a.metric == b.metric && a.protocol == b.protocol;
}

bool is_still(const platform::RouteRow& row, const platform::RouteRow& recorded)
{
    return row.destination == recorded.destination && row.mask == recorded.mask && row.next_hop == recorded.next_hop
        && row.metric == recorded.metric && row.protocol == recorded.protocol && (recorded.if_index == 0 || row.if_index == recorded.if_index);
}

// The table's rows by destination and next hop, so that the thousands of
// routes of a region are found again without a walk of the table for each.
class TableIndex {
public:
    explicit TableIndex(const std::vector<platform::RouteRow>& table)
    {
        for (const platform::RouteRow& row : table)
            m_rows.emplace(key_of(row), &row);
    }

    // The row that is still the route of `recorded`; a recorded interface of
    // 0 (the kernel picked one) matches any.
    const platform::RouteRow* still_there(const platform::RouteRow& recorded) const
    {
        const auto [first, last] = m_rows.equal_range(key_of(recorded));
        for (auto candidate = first; candidate != last; ++candidate)
            if (is_still(*candidate->second, recorded))
                return candidate->second;
        return nullptr;
    }

private:
    static uint64_t key_of(const platform::RouteRow& row) { return uint64_t{row.destination} << 32 | row.next_hop; }

    std::unordered_multimap<uint64_t, const platform::RouteRow*> m_rows;
};

// Applies the forget records to the ones before them.
std::vector<Entry> settled(const std::vector<Entry>& records)
{
    std::vector<Entry> kept;
    for (const Entry& record : records) {
        if (record.kind != Kind::forget) {
            kept.push_back(record);
            continue;
        }
        const auto cancelled = std::find_if(kept.rbegin(), kept.rend(), [&](const Entry& earlier) {
            return earlier.kind == Kind::route && earlier.scope == record.scope && same_route(earlier.route, record.route);
        });
        if (cancelled != kept.rend())
            kept.erase(std::next(cancelled).base());
    }
    return kept;
}

bool carries_our_mark(const platform::RouteRow& row)
{
    return row.protocol == platform::kProgramRouteProtocol;
}

// Whether the tunnel process of `record` runs still: the very process that
// was started, which carries the token of its spawn.
bool still_runs(const Entry& record)
{
    return platform::process_identity(record.pid) == record.identity && platform::process_carries_token(record.pid, record.token);
}

std::vector<platform::RouteRow> read_table()
{
    std::vector<platform::RouteRow> table;
    if (const int status = platform::route_table_read(table); status != 0)
        log(kLogLabel, "the routing table cannot be read: " + std::to_string(status));
    return table;
}

// Deletes the routes of `records` that are still in the table; keeps the
// records whose route is there but could not be deleted.
void undo_routes(const std::vector<Entry>& records, std::vector<Entry>& kept)
{
    const std::vector<platform::RouteRow> table = read_table();
    const TableIndex index(table);
    std::unordered_set<const platform::RouteRow*> found;
    std::vector<platform::RouteRow> doomed;
    std::vector<const Entry*> owners;
    for (const Entry& record : records) {
        // A route without the program's mark is no route of the program's,
        // whatever the journal says.
        const platform::RouteRow* row = carries_our_mark(record.route) ? index.still_there(record.route) : nullptr;
        // Two records of one route (added again after a disconnect) delete it once.
        if (!row || !found.insert(row).second)
            continue;
        doomed.push_back(*row);
        owners.push_back(&record);
    }
    std::vector<int> answers;
    platform::route_delete_all(doomed, answers);
    for (size_t i = 0; i < doomed.size(); ++i) {
        if (answers[i] == 0 || answers[i] == ESRCH)
            continue;
        log(kLogLabel, "a route cannot be deleted: " + std::to_string(answers[i]));
        kept.push_back(*owners[i]);
    }
}

// Puts one raised metric back, while the route is still the one raised
// (which carries the program's mark), with the protocol it had.
bool lower_again(const TableIndex& index, const Entry& raise)
{
    const platform::RouteRow* row = carries_our_mark(raise.route) ? index.still_there(raise.route) : nullptr;
    if (!row)
        return true;
    platform::RouteRow original = *row;
    original.metric = raise.original_metric;
    original.protocol = raise.original_protocol;
    int status = platform::route_replace(*row, original);
    // The route is there at its old metric already: the raised copy is ours alone.
    if (status == EEXIST)
        status = platform::route_delete(*row);
    if (status != 0)
        log(kLogLabel, "a raised metric cannot be put back: " + std::to_string(status));
    return status == 0;
}

// Ends the tunnel processes of the records that still run, each with the
// process group it leads, and what is left of a group whose leader is gone
// (pptp, which pppd started): every process there that carries the token.
void end_tunnel_processes(const std::vector<Entry>& records)
{
    const std::vector<platform::ProcessEntry> processes = platform::list_processes();
    for (const Entry& record : records) {
        if (record.kind != Kind::process)
            continue;
        if (still_runs(record)) {
            log(kLogLabel, "ending a tunnel process left behind: " + std::to_string(record.pid));
            if (platform::process_group_of(record.pid) == record.pid)
                platform::terminate_process_group(record.pid);
            else
                platform::terminate_process(record.pid);
        }
        for (const platform::ProcessEntry& process : processes)
            if (process.pid != record.pid && platform::process_group_of(process.pid) == record.pid
                && platform::process_carries_token(process.pid, record.token))
                platform::terminate_process(process.pid);
    }
}

// Appends the records to the file at `path`.
bool append_lines(const std::string& path, const std::vector<Entry>& records)
{
    std::string text;
    for (const Entry& record : records)
        text += line_of(record);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // One write of whole lines, before the change: a crash after it leaves
    // the record, a crash during it at worst one line cut short.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        log(kLogLabel, "the journal cannot be opened: " + path);
        return false;
    }
    const bool written = platform::write_all(fd, text.data(), text.size());
    close(fd);
    if (!written)
        log(kLogLabel, "the journal cannot be written: " + path);
    return written;
}

}  // namespace

Troute_journal::Troute_journal(std::string path)
    : m_path(std::move(path)) {}

bool Troute_journal::recordRoute(const platform::RouteRow& row, Scope scope)
{
    return recordRoutes({&row, 1}, scope);
}

bool Troute_journal::recordRoutes(std::span<const platform::RouteRow> rows, Scope scope)
{
    std::vector<Entry> records;
    for (const platform::RouteRow& row : rows)
        records.push_back(Entry{Kind::route, scope, row, 0, 0, 0, {}, {}});
    const std::lock_guard lock(m_mutex);
    return append_lines(m_path, records);
}

void Troute_journal::forgetRoute(const platform::RouteRow& row, Scope scope)
{
    const std::lock_guard lock(m_mutex);
    append_lines(m_path, {Entry{Kind::forget, scope, row, 0, 0, 0, {}, {}}});
}

bool Troute_journal::recordRaise(const platform::RouteRow& raised, const platform::RouteRow& original)
{
    const std::lock_guard lock(m_mutex);
    return append_lines(m_path, {Entry{Kind::raise, Scope::program, raised, original.metric, original.protocol, 0, {}, {}}});
}

bool Troute_journal::recordTunnelProcess(int pid, const std::string& token)
{
    if (!is_token(token))
        return false;
    const std::lock_guard lock(m_mutex);
    return append_lines(m_path, {Entry{Kind::process, Scope::connection, {}, 0, 0, pid, platform::process_identity(pid), token}});
}

std::vector<Entry> Troute_journal::entries()
{
    std::vector<Entry> records;
    std::ifstream in(m_path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A last line without its line end was cut short by a crash.
        if (in.eof())
            break;
        if (auto entry = entry_of(line))
            records.push_back(*entry);
        else
            log(kLogLabel, "a journal line that does not read is passed over");
    }
    return settled(records);
}

bool Troute_journal::holdsRaised(const platform::RouteRow& row)
{
    const std::lock_guard lock(m_mutex);
    const std::vector<Entry> records = entries();
    return std::any_of(records.begin(), records.end(),
                       [&](const Entry& record) { return record.kind == Kind::raise && same_route(record.route, row); });
}

void Troute_journal::undoConnection()
{
    undo(false);
}

void Troute_journal::undoAll()
{
    undo(true);
}

void Troute_journal::undo(bool everything)
{
    const std::lock_guard lock(m_mutex);
    const std::vector<Entry> records = entries();
    if (records.empty()) {
        std::remove(m_path.c_str());
        return;
    }
    if (everything)
        end_tunnel_processes(records);

    std::vector<Entry> kept;
    std::vector<Entry> routes;
    std::vector<Entry> raises;
    for (const Entry& record : records) {
        if (record.kind == Kind::route && (everything || record.scope == Scope::connection))
            routes.push_back(record);
        else if (record.kind == Kind::raise && everything)
            raises.push_back(record);
        // A tunnel process that still runs after a disconnect stays on record
        // until the exit; one that has ended goes off it.
        else if (record.kind != Kind::process || (!everything && still_runs(record)))
            kept.push_back(record);
    }
    undo_routes(routes, kept);
    const std::vector<platform::RouteRow> table = raises.empty() ? std::vector<platform::RouteRow>{} : read_table();
    const TableIndex index(table);
    for (auto raise = raises.rbegin(); raise != raises.rend(); ++raise)
        if (!lower_again(index, *raise))
            kept.push_back(*raise);
    rewrite(kept);
}

void Troute_journal::rewrite(const std::vector<Entry>& records)
{
    if (records.empty()) {
        std::remove(m_path.c_str());
        return;
    }
    // The whole new journal goes in beside the old one and takes its place in
    // one step, so a crash leaves one or the other.
    const std::string fresh = m_path + ".new";
    std::remove(fresh.c_str());
    if (!append_lines(fresh, records) || std::rename(fresh.c_str(), m_path.c_str()) != 0)
        log(kLogLabel, "the journal cannot be rewritten: " + m_path);
}

Troute_journal& route_journal()
{
    // One journal per program folder; the test suites switch folders.
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<Troute_journal>> journals;
    const std::lock_guard lock(guard);
    const std::string path = platform::user_file_path(platform::UserFileKind::state, kJournalFile);
    auto& journal = journals[path];
    if (!journal)
        journal = std::make_unique<Troute_journal>(path);
    return *journal;
}

void quillon_record_tunnel_process(int pid, const char* token)
{
    if (token)
        route_journal().recordTunnelProcess(pid, token);
}
