/*
 * Keeps one reference service per suite in a static pointer, and SetUp checks it before each test,
 * failing with the service's log when it did not start. Each test then gets a fresh global
 * context, with both libraries copied into its folder and loaded. TearDown undoes this.
 */
#include "support/service_session.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"

std::unique_ptr<ReferenceService> ServiceSessionTest::service;

void ServiceSessionTest::start_service(const QJsonObject& config)
{
    service = std::make_unique<ReferenceService>(config);
}

void ServiceSessionTest::TearDownTestSuite()
{
    service.reset();
}

void ServiceSessionTest::SetUp()
{
    ASSERT_TRUE(service && service->running()) << (service ? service->log() : "no service started");
    kzr_global_context_init();
    folder.copy_from_build("libkzr_portal.so");
    folder.copy_from_build("libdns_to_ip.so");
    ASSERT_TRUE(kzr_portal_library().load());
    ASSERT_TRUE(dns_to_ip_library().load());
}

void ServiceSessionTest::TearDown()
{
    kzr_portal_library().unload();
    dns_to_ip_library().unload();
    kzr_global_context_free();
}
