// gamedbgen, the build's writer of game.db: which sources it accepts, what it
// stores for each game's operators, and that a refused source leaves the
// existing database as it was.
#include "games/game_database.h"
#include "games/game_db_fixture.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kNetworks = "# operator\tnetwork\nalpha\t192.0.2.0\nalpha\t198.51.100.0\nbeta\t198.51.100.0\nbeta\t203.0.113.0\n";

struct Outcome {
    // Stays -1 when the command could not be started or did not exit normally.
    int status = -1;
    std::string output;
};

class GameDbGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The database key is left empty, yet the output is read with kDefaultGameDatabaseKey, so
        // the generator is expected to fall back to that key.
        folder.write_file("settings.ini", "[game]\ndatabase_key=\n");
        folder.write_file("networks.tsv", kNetworks);
    }

    // Runs the generator on games.tsv and networks.tsv of the folder.
    Outcome generate(const std::string& games)
    {
        folder.write_file("games.tsv", games);
        // The arguments go in this order: games, networks, settings, then the output database.
        return run({folder.file("games.tsv"), folder.file("networks.tsv"), folder.file("settings.ini"), folder.file("game.db")});
    }

    static Outcome run(const std::vector<std::string>& arguments)
    {
        std::string command = std::string(QUILLON_TEST_BIN_DIR) + "gamedbgen";
        // Single quotes keep each path as one shell argument, even if it contains spaces.
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        Outcome result;
        // Standard error is merged into the pipe, so the error messages can be searched for in
        // output.
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (!pipe)
            return result;
        char buffer[512];
        for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.output.append(buffer, read);
        const int status = pclose(pipe);
        // A process ended by a signal has no exit code and is reported as -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Returns the routes in insertion order, as (game id, network) pairs.
    Rows routes() { return query_rows(folder.file("game.db"), kDefaultGameDatabaseKey, "select gameid, ip from kzr_c_gameroute order by id"); }

    TempProgramFolder folder;
};

TEST_F(GameDbGenTest, EachGameGetsTheNetworksOfItsOperatorsOnceAndAGameWithoutOperatorsNone)
{
    const Outcome result = generate("# id\tname\talias\tclassid\ttype\toperators\n"
                                    "1\t魔兽世界\tWOW\tnet|\tnet|\talpha\n"
                                    "2\t梦幻西游\tMHXY\tnet|\tnet|\tbeta,alpha\n"
                                    "3\t红色警戒2\tRA2\tpf|hf|\tpf|hf|pf|qq|\t\n");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(routes(), (Rows{{"1", "192.0.2.0"}, {"1", "198.51.100.0"}, {"2", "198.51.100.0"}, {"2", "203.0.113.0"}, {"2", "192.0.2.0"}}));
    // The type column is stored as given, pf|hf|pf|qq| for game 3, even though it differs from
    // classid.
    EXPECT_EQ(query_rows(folder.file("game.db"), kDefaultGameDatabaseKey, "select id, name, type from kzr_c_game order by id"),
              (Rows{{"1", "魔兽世界", "net|"}, {"2", "梦幻西游", "net|"}, {"3", "红色警戒2", "pf|hf|pf|qq|"}}));
}

// Any well-formed /24 network address is taken, wherever it lies.
TEST_F(GameDbGenTest, TakesNetworksOutsideTheDocumentationRanges)
{
    folder.write_file("networks.tsv", "alpha\t1.0.0.0\nalpha\t100.64.255.0\nalpha\t223.255.255.0\n");
    ASSERT_EQ(generate("1\tWOW\tWOW\tnet|\tnet|\talpha\n").status, 0);
    EXPECT_EQ(routes(), (Rows{{"1", "1.0.0.0"}, {"1", "100.64.255.0"}, {"1", "223.255.255.0"}}));
}

TEST_F(GameDbGenTest, RefusesAMalformedNetworkLineNamingItAndKeepsTheExistingDatabase)
{
    // This first, valid run creates the database that every refused run must leave untouched.
    ASSERT_EQ(generate("1\tWOW\tWOW\tnet|\tnet|\talpha\n").status, 0);
    const Rows before = routes();
    // A network is accepted only as exactly four dotted parts, each in 0..255 with no leading zero
    // and no blank, ending in .0. A wrong number of tab-separated fields, or an empty operator,
    // gives the other message.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"alpha\t192.0.2.5", "not the address ending in .0 of a /24"},
        {"alpha\t192.0.2", "not the address ending in .0 of a /24"},
        {"alpha\t192.0.2.0.0", "not the address ending in .0 of a /24"},
        {"alpha\t256.0.2.0", "not the address ending in .0 of a /24"},
        {"alpha\t192.0.02.0", "not the address ending in .0 of a /24"},
        {"alpha\t 192.0.2.0", "not the address ending in .0 of a /24"},
        {"alpha\tgame.example", "not the address ending in .0 of a /24"},
        {"alpha\t", "not the address ending in .0 of a /24"},
        {"alpha 192.0.2.0", "expected an operator and a network"},
        {"\t192.0.2.0", "expected an operator and a network"},
        {"alpha\t192.0.2.0\textra", "expected an operator and a network"},
    };
    for (const auto& c : cases) {
        // The bad line is always the second one, so every message must name networks.tsv:2.
        folder.write_file("networks.tsv", std::string("alpha\t198.51.100.0\n") + c.line + "\n");
        const Outcome result = generate("1\tWOW\tWOW\tnet|\tnet|\talpha\n");
        EXPECT_EQ(result.status, 1) << c.line;
        EXPECT_NE(result.output.find("networks.tsv:2: "), std::string::npos) << c.line << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.line << ": " << result.output;
        EXPECT_EQ(routes(), before) << c.line;
    }
}

TEST_F(GameDbGenTest, RefusesAGameNamingAnOperatorWithoutNetworks)
{
    // Operator names must match exactly, including case: Alpha is not alpha. The empty name
    // between the two commas is refused too.
    const struct {
        const char* operators;
        const char* message;
    } cases[] = {
        {"gamma", "operator \"gamma\" has no networks"},
        {"alpha,gamma", "operator \"gamma\" has no networks"},
        {"alpha,,beta", "operator \"\" has no networks"},
        {"Alpha", "operator \"Alpha\" has no networks"},
    };
    for (const auto& c : cases) {
        const Outcome result = generate(std::string("# games\n1\tWOW\tWOW\tnet|\tnet|\t") + c.operators + "\n");
        EXPECT_EQ(result.status, 1) << c.operators;
        EXPECT_NE(result.output.find("games.tsv:2: "), std::string::npos) << c.operators << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.operators << ": " << result.output;
    }
}

TEST_F(GameDbGenTest, WrongUsageAndMissingSourcesAreReported)
{
    // Three arguments instead of four give status 2. An unreadable source gives status 1 and names
    // the file.
    EXPECT_EQ(run({folder.file("games.tsv"), folder.file("settings.ini"), folder.file("game.db")}).status, 2);
    folder.write_file("games.tsv", "1\tWOW\tWOW\tnet|\tnet|\talpha\n");
    const Outcome missing = run({folder.file("games.tsv"), folder.file("absent.tsv"), folder.file("settings.ini"), folder.file("game.db")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read " + folder.file("absent.tsv")), std::string::npos) << missing.output;
}

}  // namespace
