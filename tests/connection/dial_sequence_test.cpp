// The order of the dials: the automatic sequence, the fallbacks after a failed
// start mode, the repairs after 633, 678 and 756, and the driver check.
#include "controller_fixture.h"

#include <gtest/gtest.h>

namespace {

// One row of the dial table. A module status of 0 marks that protocol as unusable, and an OpenVPN
// status of 0 starts the driver installation. The rows treat a dial value missing from results as
// one that does not answer.
struct SequenceCase {
    const char* name;
    int32_t startMode;
    int pptp, l2tp, ovpn;  // module statuses
    int ovpnInitResult;    // the OpenVPN init after a driver installation
    std::map<int32_t, int> results;
    // The dial values expected, in order.
    std::vector<int32_t> dialled;
    int result;
    // The value left in g_context->dial after the sequence.
    int32_t finalDial;
    std::vector<std::string> statuses;
    int driverInstalls;
};

// In the row "PPTP 678 repaired at the third attempt", dial 1 gets 678, so the repairs 4, 5 and 6
// follow; 6 answers, giving result 0 with dial left at 6. When OpenVPN failed and nothing is
// usable, no dial is made, the result is -1 and dial stays 3.
const SequenceCase kSequences[] = {
    {"automatic, PPTP answers", 0, 1, 1, 1, 0, {{1, 0}}, {1}, 0, 1, {"初始化模式1..."}, 0},
    {"automatic, PPTP fails, L2TP answers", 0, 1, 1, 1, 0, {{2, 0}}, {1, 2}, 0, 2, {"初始化模式1...", "模式1无响应...", "初始化模式2..."}, 0},
    {"automatic without L2TP goes from PPTP to OpenVPN", 0, 1, 0, 1, 0, {{3, 0}}, {1, 3}, 0, 3, {"初始化模式1...", "模式1无响应...", "初始化模式3..."}, 0},
    {"automatic, PPTP 678 repaired at the third attempt", 0, 1, 1, 1, 0, {{1, 678}, {6, 0}}, {1, 4, 5, 6}, 0, 6, {"初始化模式1...", "启动失败，尝试修复链接...", "启动失败，尝试修复链接1...", "启动失败，尝试修复链接2..."}, 0},
    {"automatic, PPTP 633 and every repair fails, then L2TP", 0, 1, 1, 1, 0, {{1, 633}, {2, 0}}, {1, 4, 5, 6, 7, 2}, 0, 2, {"初始化模式1...", "启动失败，尝试修复链接...", "启动失败，尝试修复链接1...", "启动失败，尝试修复链接2...", "启动失败，尝试修复链接3...", "模式1无响应...", "初始化模式2..."}, 0},
    {"automatic, L2TP 756 repaired at the last attempt", 0, 0, 1, 1, 0, {{2, 756}, {11, 0}}, {2, 8, 9, 10, 11}, 0, 11, {"初始化模式2...", "启动失败，尝试修复链接...", "启动失败，尝试修复链接1...", "启动失败，尝试修复链接2...", "启动失败，尝试修复链接3..."}, 0},
    {"automatic, nothing answers: the last error", 0, 1, 1, 1, 0, {{3, -1}}, {1, 2, 3}, -1, 3, {"初始化模式1...", "模式1无响应...", "初始化模式2...", "模式2无响应...", "初始化模式3...", "模式3无响应..."}, 0},
    {"automatic, driver installed and OpenVPN answers", 0, 0, 0, 0, 1, {{3, 0}}, {3}, 0, 3, {"正在自动安装模式三驱动程序...", "初始化模式3..."}, 1},
    {"automatic, driver cannot be installed, nothing tried", 0, 0, 0, 0, 0, {}, {}, -1, 0, {"正在自动安装模式三驱动程序...", "你没有能成功安装驱动。加速器无法使用"}, 1},
    {"automatic, PPTP fails and the driver cannot be installed", 0, 1, 0, 0, 0, {{1, 718}}, {1}, 718, 1, {"初始化模式1...", "模式1无响应...", "正在自动安装模式三驱动程序...", "你没有能成功安装驱动。加速器无法使用"}, 1},
    {"PPTP failed: L2TP, then OpenVPN", 1, 1, 1, 1, 0, {{3, 0}}, {2, 3}, 0, 3, {"初始化模式2...", "模式2无响应...", "初始化模式3..."}, 0},
    {"a PPTP repair failed: the same as PPTP", 7, 1, 1, 1, 0, {{2, 0}}, {2}, 0, 2, {"初始化模式2..."}, 0},
    {"L2TP failed: PPTP, then OpenVPN", 2, 1, 1, 1, 0, {{3, 0}}, {1, 3}, 0, 3, {"初始化模式1...", "模式1无响应...", "初始化模式3..."}, 0},
    {"an L2TP repair failed without PPTP: OpenVPN only", 9, 0, 1, 1, 0, {{3, 0}}, {3}, 0, 3, {"初始化模式3..."}, 0},
    {"OpenVPN failed: PPTP, then L2TP", 3, 1, 1, 1, 0, {{2, 0}}, {1, 2}, 0, 2, {"初始化模式1...", "模式1无响应...", "初始化模式2..."}, 0},
    {"OpenVPN failed, L2TP unavailable: only PPTP, its error", 3, 1, 0, 0, 1, {{1, 720}}, {1}, 720, 1, {"初始化模式1...", "模式1无响应..."}, 0},
    {"OpenVPN failed, nothing usable: -1 without a dial", 3, 0, 0, 0, 1, {}, {}, -1, 3, {}, 0},
    {"an unknown start mode", 12, 1, 1, 1, 1, {{1, 0}}, {}, -1, 12, {}, 0},
};

// Failure messages then name the row instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialSequenceTest : public ControllerTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(DialSequenceTest, DialsInOrderAndEndsWithTheLastTry)
{
    const SequenceCase& c = GetParam();
    chooseFixedMode(DialMode::pptp);
    // The start mode overwrites whatever chooseFixedMode stored.
    g_context->dial = c.startMode;
    setModuleStatuses(c.pptp, c.l2tp, c.ovpn);
    dialScript.ovpnInitResult = c.ovpnInitResult;
    dialScript.results = c.results;

    // The sequence returns the result of its last try, such as 718 or 720 in the rows where every
    // try fails.
    EXPECT_EQ(controller->dialSequence().dialWithFallback(c.startMode), c.result);

    EXPECT_EQ(dialScript.dialled, c.dialled);
    EXPECT_EQ(g_context->dial, c.finalDial);
    EXPECT_EQ(statuses(), c.statuses);
    EXPECT_EQ(driverInstalls, c.driverInstalls);
    // One pause of 100 ms after each failed try.
    size_t failed_tries = 0;
    for (const std::string& text : c.statuses)
        failed_tries += text.find("无响应") != std::string::npos;
    EXPECT_EQ(pauses, std::vector<int64_t>(failed_tries, 100));
}

INSTANTIATE_TEST_SUITE_P(Table, DialSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& param_info) {
                             std::string name;
                             // Test names allow only letters, digits and underscores, so every
                             // other character becomes '_'; "automatic, PPTP answers" becomes
                             // "automatic__PPTP_answers".
                             for (const char* p = param_info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The first sequence installs the driver; the OpenVPN init then returns 1, which is stored as the
// module's handle. With that handle set, the second sequence dials 3 directly without installing
// again.
TEST_F(ControllerTest, DriverCheckInstallsAndStoresTheNewStatus)
{
    chooseFixedMode(DialMode::automatic);
    setModuleStatuses(0, 0, 0);
    dialScript.ovpnInitResult = 1;
    dialScript.results = {{3, 0}};

    EXPECT_EQ(controller->dialSequence().dialWithFallback(0), 0);
    EXPECT_EQ(driverInstalls, 1);
    EXPECT_EQ(dialScript.ovpnInits, 1);
    EXPECT_EQ(g_context->modules.ovpn.handle, 1);

    // Once ready, the next sequence needs no installation.
    dialScript.dialled.clear();
    EXPECT_EQ(controller->dialSequence().dialWithFallback(0), 0);
    EXPECT_EQ(driverInstalls, 1);
    EXPECT_EQ(dialScript.dialled, std::vector<int32_t>{3});
}

struct RepairCase {
    const char* name;
    int error;
    int32_t dial;
    std::vector<int32_t> dialled;
    int result;
};

TEST_F(ControllerTest, OnlyTheRepairableErrorsOfPptpAndL2tpAreDialledAgain)
{
    // The last repair attempts, 7 and 11, return 620 and 621, so those results show the whole
    // chain was dialled and its last result returned. 678 on repair 5 restarts at 4. 691 and 0 are
    // returned with no dial, and modes without repairs give -1.
    const RepairCase cases[] = {
        {"633 on PPTP", 633, 1, {4, 5, 6, 7}, 620},
        {"678 on a PPTP repair", 678, 5, {4, 5, 6, 7}, 620},
        {"756 on L2TP", 756, 2, {8, 9, 10, 11}, 621},
        {"691 is returned", 691, 1, {}, 691},
        {"0 is returned", 0, 1, {}, 0},
        {"678 on OpenVPN: no dial, a failure", 678, 3, {}, -1},
        {"678 in the automatic mode: no dial, a failure", 678, 0, {}, -1},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        chooseFixedMode(DialMode::pptp);
        g_context->dial = c.dial;
        // The script keeps its records across cases, so each case starts from an empty list.
        dialScript.dialled.clear();
        dialScript.results = {{7, 620}, {11, 621}};
        const int result = controller->dialSequence().reDialError(c.error);
        EXPECT_EQ(dialScript.dialled, c.dialled);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(ControllerTest, DialCurrentModeChoosesTheWayByTheStoredMode)
{
    chooseFixedMode(DialMode::pptp);
    g_context->account = " kzr001 ";
    g_context->password = " pw 1 ";
    g_context->servip = " 192.0.2.10 ";
    dialScript.results = {{1, 0}, {9, 0}, {3, 0}};

    // 9 is an L2TP repair attempt, dialled as protocol 2 with the same trimmed texts.
    for (int32_t dial : {1, 9}) {
        g_context->dial = dial;
        EXPECT_EQ(controller->dialSequence().dialCurrentMode(), 0);
    }
    // Trimmed texts to the dial library, as stored to the OpenVPN module.
    EXPECT_EQ(dialScript.dialUpTexts,
              (std::vector<std::string>{"1|kzr001|pw 1|192.0.2.10", "2|kzr001|pw 1|192.0.2.10"}));
    // The dials above registered the controller's callback with the dial library.
    ASSERT_NE(dialScript.callback, nullptr);
    g_context->dial = 3;
    EXPECT_EQ(controller->dialSequence().dialCurrentMode(), 0);
    // The OpenVPN module gets the untrimmed texts joined by '|' with 8000 appended.
    EXPECT_EQ(dialScript.ovpnDials, std::vector<std::string>{" kzr001 | pw 1 | 192.0.2.10 |8000"});

    // Modes with no protocol fail with -1.
    for (int32_t dial : {0, 12, -1}) {
        g_context->dial = dial;
        EXPECT_EQ(controller->dialSequence().dialCurrentMode(), -1) << dial;
    }
}

TEST_F(ControllerTest, AnUnboundDialLibraryFailsThePptpDial)
{
    // The controller is rebuilt with empty dialer exports, and the window is pointed away from it
    // while it is replaced.
    window.controller = nullptr;
    ConnectionServices services = fakeServices();
    services.dialer = {};
    controller = std::make_unique<ConnectionController>(view, routes, window, services);
    window.controller = controller.get();
    chooseFixedMode(DialMode::pptp);
    dialScript.results = {{1, 0}};

    // Without bound exports the PPTP dial fails before anything is dialled.
    EXPECT_EQ(controller->dialSequence().dialCurrentMode(), -1);
    EXPECT_TRUE(dialScript.dialled.empty());
}

TEST_F(ControllerTest, ATextWithoutAGbkFormFailsTheDial)
{
    chooseFixedMode(DialMode::pptp);
    // This account cannot be converted, so the dial fails before the library is called.
    g_context->account = "kzr\xff";
    dialScript.results = {{1, 0}};

    EXPECT_EQ(controller->dialSequence().dialCurrentMode(), -1);
    EXPECT_TRUE(dialScript.dialled.empty());
}

}  // namespace
