// The route journal: every change the program makes to the routing table,
// written down before the change, so that the table can be put back as it
// was found at disconnect, at exit, and after a crash at the next start.
//
// The journal is a small text file in the program's user folder, one record
// a line, appended and flushed before each change: a run that dies at any
// point leaves a record of everything it may have changed. A line cut short
// by a crash, or one that does not read, is passed over.
//
// Undoing is careful: a route goes only while the table still holds the very
// route that was added, and a metric goes back only while the route is still
// the one that was raised. Whatever is gone already is simply forgotten.
//
// The file is no proof of anything: whoever can write it could name any
// route or process. So undoing touches only what carries the program's own
// marks: routes with its routing-protocol number (a raised default route is
// re-made with that number too, and goes back with its own), and processes
// that carry the random token their spawn put into their environment.
#pragma once

#include "platform/route_table.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class Troute_journal {
public:
    // When a route that the program adds is taken away again.
    enum class Scope {
        connection,  // at disconnect: routes through the tunnel, the node's host route, the relay route
        program,     // at exit: the host routes to the local DNS servers
    };

    // One record of the journal.
    struct Entry {
        // forget cancels an earlier route record.
        enum class Kind { route,
                          raise,
                          process,
                          forget } kind = Kind::route;
        Scope scope = Scope::connection;
        platform::RouteRow route;       // route, raise, forget: the route as it is after the change
        uint32_t original_metric = 0;   // raise: the metric before the change
        uint8_t original_protocol = 0;  // raise: the protocol before the change
        int pid = 0;                    // process
        std::string identity;           // process: what tells it from a later process of the same id
        std::string token;              // process: the token in its environment
    };

    // The journal at `path`; the file is made when the first record is written.
    explicit Troute_journal(std::string path);

    const std::string& path() const { return m_path; }

    // Before routes are added: false when the record could not be written.
    bool recordRoute(const platform::RouteRow& row, Scope scope);
    bool recordRoutes(std::span<const platform::RouteRow> rows, Scope scope);
    // After the kernel refused a recorded route: it was never ours to undo.
    void forgetRoute(const platform::RouteRow& row, Scope scope);
    // Before a metric is raised: `raised` is the route as it will be, with
    // the program's mark; `original` as it is.
    bool recordRaise(const platform::RouteRow& raised, const platform::RouteRow& original);
    // A tunnel process (openvpn, pppd with the pptp it starts, xl2tpd) that
    // must not outlive the program, recorded once it runs, with the token its
    // spawn put into its environment. Only this very process (and its process
    // group) is ever ended on its account, never another that happens to get
    // the same id.
    bool recordTunnelProcess(int pid, const std::string& token);

    // True when the journal holds `row` as a route it raised and could not yet
    // put back: such a route is not raised a second time.
    bool holdsRaised(const platform::RouteRow& row);

    // At disconnect: the routes of the connection go.
    void undoConnection();
    // At exit: everything goes, tunnel processes still running included, and
    // the raised metrics return.
    void undoAll();
    // At start, before anything else touches routes: what a previous run left
    // is undone in the same way.
    void recover() { undoAll(); }

    // The records of the file, in order, cancelled ones removed.
    std::vector<Entry> entries();

private:
    void rewrite(const std::vector<Entry>& records);
    void undo(bool everything);

    std::string m_path;
    std::mutex m_mutex;
};

// The journal of this program folder, user/route.journal, for every part of
// the program that changes routes.
Troute_journal& route_journal();

// The journal's door for the tunnel processes that the shared libraries
// start: their spawn finds it among the program's exports by name
// (platform::tunnel_process_record) and calls it once the process runs.
extern "C" __attribute__((visibility("default"))) void quillon_record_tunnel_process(int pid, const char* token);
