// The route journal's file without a network: what is recorded reads back,
// later records cancel earlier ones, and a file cut short or holding lines
// that do not read still gives every whole record. Undoing, which changes
// routes, is checked in the network suite.
#include "platform/ipv4.h"
#include "platform/process.h"
#include "routes/route_journal.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using Entry = Troute_journal::Entry;
using Kind = Entry::Kind;
using Scope = Troute_journal::Scope;

// Thirty-two hexadecimal characters, the form recordTunnelProcess accepts: the tests below refuse
// an empty token and one of 33 characters, and the reader drops one of 16 and one with a
// non-hexadecimal letter.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Interface comes before metric here. The expected texts below show that rows made through
// program_route carry protocol 74.
platform::RouteRow row_of(const char* destination, const char* mask, const char* next_hop, uint32_t if_index, uint32_t metric)
{
    return platform::program_route(*platform::parse_ipv4(destination), *platform::parse_ipv4(mask), *platform::parse_ipv4(next_hop), if_index,
                                   metric);
}

// A readable account of an entry, for comparing lists of them.
std::string described(const Entry& entry)
{
    const platform::RouteRow& r = entry.route;
    // Routes show their scope; raises show the row's gateway and interface with the protocol and
    // metric before and after; processes show pid and token but not identity. Every other kind
    // falls to one fixed text.
    switch (entry.kind) {
    case Kind::route:
        return std::string(entry.scope == Scope::program ? "program " : "connection ") + platform::dotted(r.destination) + "/"
            + platform::dotted(r.mask) + " via " + platform::dotted(r.next_hop) + " if " + std::to_string(r.if_index) + " metric "
            + std::to_string(r.metric) + " proto " + std::to_string(r.protocol);
    case Kind::raise:
        return "raise " + platform::dotted(r.next_hop) + " if " + std::to_string(r.if_index) + " from proto "
            + std::to_string(entry.original_protocol) + " metric " + std::to_string(entry.original_metric) + " to proto "
            + std::to_string(r.protocol) + " metric " + std::to_string(r.metric);
    case Kind::process:
        return "process " + std::to_string(entry.pid) + " token " + entry.token;
    default:
        return "cancelling record";
    }
}

// Lists of texts, so that a failed EXPECT_EQ prints each entry readably.
std::vector<std::string> described(const std::vector<Entry>& entries)
{
    std::vector<std::string> lines;
    for (const Entry& entry : entries)
        lines.push_back(described(entry));
    return lines;
}

class RouteJournalFile : public ::testing::Test {
protected:
    TempProgramFolder folder;
    Troute_journal journal{folder.file("user/route.journal")};
};

TEST_F(RouteJournalFile, RecordsReadBackInOrder)
{
    // A journal with no file yet reads as empty.
    EXPECT_TRUE(journal.entries().empty());
    // The raised metric is the largest uint32_t, and the original keeps a different metric and
    // protocol, so the raise line is seen to store both pairs.
    const platform::RouteRow raised = row_of("0.0.0.0", "0.0.0.0", "10.0.0.1", 2, 4294967295u);
    platform::RouteRow original = raised;
    original.metric = 4294967250u;
    original.protocol = 16;  // a route from DHCP gets its protocol back
    // Four calls give five entries: recordRoutes writes one record per row, in the vector's order,
    // each with the scope given.
    ASSERT_TRUE(journal.recordRoute(row_of("10.0.0.53", "255.255.255.255", "10.0.0.1", 2, 100), Scope::program));
    ASSERT_TRUE(journal.recordRaise(raised, original));
    ASSERT_TRUE(journal.recordRoutes(std::vector{row_of("198.51.100.0", "255.255.255.0", "10.8.0.1", 0, 100),
                                                 row_of("255.255.255.255", "255.255.255.255", "10.8.0.1", 7, 10)},
                                     Scope::connection));
    ASSERT_TRUE(journal.recordTunnelProcess(4242, kToken));

    // Entries come back in the order they were recorded; the raise reads from proto 16 metric
    // 4294967250 to the raised row's proto 74 metric 4294967295.
    EXPECT_EQ(described(journal.entries()), (std::vector<std::string>{
                                                "program 10.0.0.53/255.255.255.255 via 10.0.0.1 if 2 metric 100 proto 74",
                                                "raise 10.0.0.1 if 2 from proto 16 metric 4294967250 to proto 74 metric 4294967295",
                                                "connection 198.51.100.0/255.255.255.0 via 10.8.0.1 if 0 metric 100 proto 74",
                                                "connection 255.255.255.255/255.255.255.255 via 10.8.0.1 if 7 metric 10 proto 74",
                                                std::string("process 4242 token ") + kToken,
                                            }));
    // Only the user may read or change what the program will undo.
    struct stat status {};
    // stat on the journal's own path, checking the permission bits alone.
    ASSERT_EQ(stat(journal.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The same route is recorded twice for the connection with a program record between; forgetting
// the connection scope cancels only the third, latest record, leaving the first, the program
// record and the process record.
TEST_F(RouteJournalFile, ForgettingCancelsTheLatestMatchingRecordOnly)
{
    const platform::RouteRow node = row_of("203.0.113.7", "255.255.255.255", "10.0.0.1", 2, 100);
    journal.recordRoute(node, Scope::connection);
    journal.recordRoute(node, Scope::program);
    journal.recordRoute(node, Scope::connection);
    journal.recordTunnelProcess(11, kToken);

    journal.forgetRoute(node, Scope::connection);
    // Nothing on record to cancel: nothing changes.
    journal.forgetRoute(row_of("203.0.113.8", "255.255.255.255", "10.0.0.1", 2, 100), Scope::connection);

    EXPECT_EQ(described(journal.entries()), (std::vector<std::string>{
                                                "connection 203.0.113.7/255.255.255.255 via 10.0.0.1 if 2 metric 100 proto 74",
                                                "program 203.0.113.7/255.255.255.255 via 10.0.0.1 if 2 metric 100 proto 74",
                                                std::string("process 11 token ") + kToken,
                                            }));
}

TEST_F(RouteJournalFile, LinesCutShortOrUnreadableArePassedOver)
{
    // A good route record of eight fields, with protocol 4; each case puts one bad line before or
    // after it, and a count of 1 shows the bad line dropped while the good one survives. Raise
    // lines take one field more than route lines, and process lines take four.
    const std::string whole = "route connection 198.51.100.0 255.255.255.0 10.8.0.1 0 100 4\n";
    struct Case {
        const char* name;
        std::string content;
        size_t entries;
    };
    // A last line missing its newline is dropped even when its fields are whole, as the second
    // case shows; numbers must fit 32 bits and not be negative, a protocol must fit a byte, and a
    // process needs a pid other than 0.
    const Case cases[] = {
        {"cut short in the middle of the last line", whole + "route connection 203.0.113.0 255.255.2", 1},
        {"cut short just before the line end", whole + whole.substr(0, whole.size() - 1), 1},
        {"an empty file", "", 0},
        {"an unknown record", whole + "reroute connection 1.2.3.4 255.255.255.255 10.8.0.1 0 100 4\n", 1},
        {"an unknown scope", "route later 1.2.3.4 255.255.255.255 10.8.0.1 0 100 4\n" + whole, 1},
        {"an address that does not parse", "route connection 1.2.3 255.255.255.255 10.8.0.1 0 100 4\n" + whole, 1},
        {"an empty address", "route connection  255.255.255.255 10.8.0.1 0 100 4\n" + whole, 1},
        {"a number too large", "raise 0.0.0.0 0.0.0.0 10.0.0.1 2 4 74 4294967296 4\n" + whole, 1},
        {"a negative number", "raise 0.0.0.0 0.0.0.0 10.0.0.1 2 4 74 100 -1\n" + whole, 1},
        {"a raise without the original protocol", "raise 0.0.0.0 0.0.0.0 10.0.0.1 2 100 74 0\n" + whole, 1},
        {"a protocol beyond a byte", "route connection 1.2.3.4 255.255.255.255 10.8.0.1 0 100 256\n" + whole, 1},
        {"too many fields", "route connection 1.2.3.4 255.255.255.255 10.8.0.1 0 100 4 9\n" + whole, 1},
        {"too few fields", "route connection 1.2.3.4 255.255.255.255 10.8.0.1 0 100\n" + whole, 1},
        {"a process of id 0", "process 0 0-0-0/1\n" + whole, 1},
        {"a process without its identity", "process 7\n" + whole, 1},
        {"a process without its token", "process 7 0-0-0/1\n" + whole, 1},
        {"a process with a token too short", "process 7 0-0-0/1 0123456789abcdef\n" + whole, 1},
        {"a process with a token not in hexadecimal", "process 7 0-0-0/1 0123456789abcdef0123456789abcdeg\n" + whole, 1},
        {"binary rubbish", std::string("\0\xff\n", 3) + whole, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten between cases and entries() sees each new content, so it reads the
        // file on every call.
        folder.write_file("user/route.journal", c.content);
        const std::vector<Entry> entries = journal.entries();
        ASSERT_EQ(entries.size(), c.entries);
        // The one entry left must be exactly the good line, protocol 4 included.
        if (c.entries == 1) {
            EXPECT_EQ(described(entries.front()), "connection 198.51.100.0/255.255.255.0 via 10.8.0.1 if 0 metric 100 proto 4");
        }
    }
}

TEST_F(RouteJournalFile, ATunnelProcessIsRecordedWithWhatTellsItFromALaterOne)
{
    // The test's own pid is used so that process_identity has a living process to describe; the
    // recorded identity must be non-empty and equal to it.
    ASSERT_TRUE(journal.recordTunnelProcess(getpid(), kToken));
    const std::vector<Entry> entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pid, getpid());
    EXPECT_FALSE(entries[0].identity.empty());
    EXPECT_EQ(entries[0].identity, platform::process_identity(getpid()));
    EXPECT_EQ(entries[0].token, kToken);
    // A token that could not be a spawn's is not recorded.
    EXPECT_FALSE(journal.recordTunnelProcess(getpid(), ""));
    // Thirty-three characters, one too many; the count after shows that neither refused call wrote
    // a record.
    EXPECT_FALSE(journal.recordTunnelProcess(getpid(), "0123456789abcdef0123456789abcdef0"));
    EXPECT_EQ(journal.entries().size(), 1u);
}

TEST_F(RouteJournalFile, AJournalThatCannotBeWrittenSaysSo)
{
    // An account folder of the journal's name stands where the file should be.
    std::filesystem::create_directories(folder.file("user/route.journal"));
    // With a folder in the file's place, both record calls report false, and entries() gives an
    // empty list rather than failing.
    EXPECT_FALSE(journal.recordRoute(row_of("198.51.100.0", "255.255.255.0", "10.8.0.1", 0, 100), Scope::connection));
    EXPECT_FALSE(journal.recordTunnelProcess(7, kToken));
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(RouteJournalFile, ARaisedRouteIsKnownByAllItsFields)
{
    // The raise takes the default route's metric from 0 to 100.
    const platform::RouteRow raised = row_of("0.0.0.0", "0.0.0.0", "10.0.0.1", 2, 100);
    platform::RouteRow original = raised;
    original.metric = 0;
    journal.recordRaise(raised, original);
    EXPECT_TRUE(journal.holdsRaised(raised));
    struct Case {
        const char* name;
        platform::RouteRow row;
    };
    platform::RouteRow other_protocol = raised;
    other_protocol.protocol = 16;  // the route as it was before the raise
    // Each row differs from the raised one in a single field, and holdsRaised must reject it; even
    // protocol 16, the pre-raise protocol, counts as a different row.
    const Case others[] = {
        {"another gateway", row_of("0.0.0.0", "0.0.0.0", "10.0.0.9", 2, 100)},
        {"another interface", row_of("0.0.0.0", "0.0.0.0", "10.0.0.1", 3, 100)},
        {"another metric", row_of("0.0.0.0", "0.0.0.0", "10.0.0.1", 2, 0)},
        {"another protocol", other_protocol},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(journal.holdsRaised(c.row));
    }
}

}  // namespace
