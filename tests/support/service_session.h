// The fixture of the suites that talk to the reference service: the suite
// starts one service, and each test gets a fresh context over a program
// folder holding the libraries that speak to it (kzr_portal, dns_to_ip),
// loaded. Also the event pump the window suites wait with.
#pragma once

#include "support/reference_service.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

class ServiceSessionTest : public ::testing::Test {
protected:
    // For a suite's SetUpTestSuite.
    static void start_service(const QJsonObject& config);
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    static std::unique_ptr<ReferenceService> service;
    TempProgramFolder folder;
};

// Lets Qt's events run until `condition` holds; false when it still does not after `seconds`.
template <class Condition>
bool pump_until(Condition condition, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    return condition();
}
