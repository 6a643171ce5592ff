// The stored dial mode: its protocol, its repair attempts and its name.
#include "connection/connection_controller.h"
#include "core/context_fixture.h"
#include "core/dial_mode.h"

#include <gtest/gtest.h>

namespace {

// Stored values 4 to 7 map to PPTP and 8 to 11 to L2TP, with the plain mode's name. Values outside
// 0 to 11, such as 12 and -1, fall back to automatic.
TEST(DialMode, EveryStoredValueHasItsProtocolAndName)
{
    struct ModeCase {
        int32_t dial;
        DialMode protocol;
        const char* name;
    };
    const ModeCase cases[] = {
        {0, DialMode::automatic, "自动"},
        {1, DialMode::pptp, "模式一"},
        {2, DialMode::l2tp, "模式二"},
        {3, DialMode::openvpn, "模式三"},
        {4, DialMode::pptp, "模式一"},
        {7, DialMode::pptp, "模式一"},
        {8, DialMode::l2tp, "模式二"},
        {11, DialMode::l2tp, "模式二"},
        {12, DialMode::automatic, "自动"},
        {-1, DialMode::automatic, "自动"},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(dial_protocol(c.dial), c.protocol) << c.dial;
        EXPECT_EQ(dial_mode_name(c.dial), c.name) << c.dial;
    }
}

TEST(DialMode, RepairAttemptsNumberOnFromFourAndEight)
{
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // Attempt n is stored as 3+n for PPTP (4 to 7) and 7+n for L2TP (8 to 11). These are the
        // ranges the table above maps back to each protocol.
        EXPECT_EQ(dial_value(repair_mode(DialMode::pptp, attempt)), 3 + attempt);
        EXPECT_EQ(dial_value(repair_mode(DialMode::l2tp, attempt)), 7 + attempt);
    }
}

class StoredDialModeTest : public ContextTest {};

TEST_F(StoredDialModeTest, AStoredModeTurnsTheAutomaticChoiceOff)
{
    struct StoredCase {
        int32_t dial;
        bool dialAuto;
        const char* dialname;
    };
    const StoredCase cases[] = {
        {0, true, "自动"},
        {9, false, "模式二"},
        {5, false, "模式一"},
        {3, false, "模式三"},
        {12, true, "自动"},
    };
    for (const StoredCase& c : cases) {
        // Every case first restores the automatic choice, so one case's result cannot leak into
        // the next.
        g_context->dial = c.dial;
        g_context->dialAuto = true;
        g_context->dialname = "自动";
        // In the cases, 0 and 12 keep the automatic choice; 9 and 5 turn it off with their
        // protocol's name.
        apply_stored_dial_mode();
        EXPECT_EQ(g_context->dialAuto, c.dialAuto) << c.dial;
        EXPECT_EQ(g_context->dialname, c.dialname) << c.dial;
    }
}

}  // namespace
