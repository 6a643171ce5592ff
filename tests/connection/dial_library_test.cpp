// The controller with the dial library bound by name: a stand-in library in
// the program folder dials at once and reports from its own threads.
#include "controller_fixture.h"
#include "core/library_units.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class DialLibraryTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The library must be copied into the program folder before load(), because
        // kzr_dialer_library() loads it by name from there.
        std::filesystem::copy_file(QUILLON_TEST_BIN_DIR "fake_dialer/libkzr_dialer.so",
                                   folder.file("libkzr_dialer.so"));
        ASSERT_TRUE(kzr_dialer_library().load());
        // Calling this export also joins the library's reporting thread, so a call returns only
        // after every report the last dial or hang-up started has been sent.
        lastDial = kzr_dialer_library().function<const char*()>("fake_dialer_last_dial");
        ASSERT_NE(lastDial, nullptr);
        // The window is pointed away from the fixture's controller before it is replaced, so it
        // never holds a destroyed controller while the new one is built.
        window.controller = nullptr;
        ConnectionServices services = fakeServices();
        // Only the dialer comes from the loaded library; every other service stays as
        // fakeServices() sets it.
        services.dialer = bind_dialer_exports();
        controller = std::make_unique<ConnectionController>(view, routes, window, services);
        window.controller = controller.get();
    }
    void TearDown() override
    {
        // lastDial is still null when SetUp stopped at an assertion. Joining here keeps the
        // library's thread from calling into a controller that the fixture's teardown destroys.
        if (lastDial)
            lastDial();  // its reporting thread has ended
        ControllerTest::TearDown();
        // The library is unloaded last, once nothing can run its code.
        kzr_dialer_library().unload();
    }
    // Delivers posted events until `linkStates` holds `count` messages.
    void pumpUntilLinkStates(size_t count)
    {
        // Each round waits for the reporting thread, then delivers the events its callbacks
        // posted. After 500 rounds it gives up, so a missing report fails the expectations instead
        // of hanging.
        for (int round = 0; round < 500 && window.linkStates.size() < count; ++round) {
            lastDial();
            QCoreApplication::processEvents();
        }
        pump();
    }

    const char* (*lastDial)() = nullptr;
};

TEST_F(DialLibraryTest, AllThreeExportsAreBoundByName)
{
    const DialerExports exports = bind_dialer_exports();
    EXPECT_NE(exports.setDialCallback, nullptr);
    EXPECT_NE(exports.dialUp, nullptr);
    EXPECT_NE(exports.dialDown, nullptr);
}

TEST_F(DialLibraryTest, APptpDialConnectsRoutesAndHangsUpThroughTheLibrary)
{
    chooseFixedMode(DialMode::pptp);
    // The spaces and the non-ASCII account check that the text is trimmed and converted before it
    // reaches dial_up.
    g_context->account = " 测试 ";

    click();
    // The library writes its arguments as protocol|user|password|server; PPTP dials protocol 1.
    EXPECT_EQ(std::string(lastDial()), "1|\xb2\xe2\xca\xd4|secret|192.0.2.10");  // the account in GBK
    pumpUntilLinkStates(1);

    EXPECT_EQ(window.linkStates, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(routes.calls.back(), "tunnel 10.9.0.2");
    EXPECT_EQ(view.traffic, "上传速度:1.5KB,下载速度:3.0KB\r\n上传流量:1.5KB,下载流量:3.0KB");
    EXPECT_TRUE(controller->accelerating());
    // The reports arrive on the library's own thread, yet the view is only touched on the main
    // thread.
    EXPECT_FALSE(view.calledOffThread);

    click();
    // The hang-up reaches dial_down, whose report comes from a new thread. start_monitor joins the
    // previous thread before starting it.
    pumpUntilLinkStates(3);
    EXPECT_EQ(window.linkStates, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 3}}));
    EXPECT_FALSE(controller->accelerating());
    EXPECT_EQ(controller->tunnelAddress(), "");
    EXPECT_TRUE(view.connectEnabled);
}

TEST_F(DialLibraryTest, AnL2tpDialUsesProtocolTwo)
{
    chooseFixedMode(DialMode::l2tp_repair_3);
    // A stored L2TP repair attempt still dials protocol 2.
    EXPECT_EQ(controller->dialSequence().dialCurrentMode(), 0);
    EXPECT_EQ(std::string(lastDial()), "2|kzr001|secret|192.0.2.10");
}

}  // namespace
