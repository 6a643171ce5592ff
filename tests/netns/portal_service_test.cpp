// kzr_portal against the reference service with its sample configuration on
// 127.0.0.1:80: every export's success path, and the stored lists parsed back.
#include "libs/kzr_portal/kzr_portal.h"

#include "platform/gbk.h"
#include "support/reference_service.h"
#include "support/temp_program_folder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// This is the configuration the reference service is started with, read again so that tests can
// compare the parsed lists against it.
QJsonObject sample_config()
{
    QFile file(QUILLON_SOURCE_DIR "peers/validation-service/sample/service.json");
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

struct Names {
    std::vector<std::string> servers;
    std::vector<std::string> addresses;
    std::vector<std::string> types;
};

int32_t on_server(int32_t, const char* const*, void* const* values, void* context)
{
    // The tenth value of a server is its serverName text.
    static_cast<Names*>(context)->servers.emplace_back(static_cast<const char*>(values[9]));
    return 0;
}

Names* g_names = nullptr;

// The last argument here is a slot, not the context, so the names are reached through the global
// pointer, which a test sets before parsing.
int32_t on_address(int32_t, const char* const*, void* const* values, void*)
{
    g_names->addresses.emplace_back(static_cast<const char*>(values[0]));
    return 0;
}

int32_t on_type(int32_t, const char* const*, void* const* values, void* context)
{
    // The first value of a type is its id text.
    static_cast<Names*>(context)->types.emplace_back(static_cast<const char*>(values[0]));
    return 0;
}

class PortalServiceTest : public ::testing::Test {
protected:
    // One service is started for the whole suite and shared by every test, then destroyed after
    // the last one.
    static void SetUpTestSuite() { service = std::make_unique<ReferenceService>(sample_config()); }
    static void TearDownTestSuite() { service.reset(); }
    // Every test stops at once with the service's log if the service is not running.
    void SetUp() override { ASSERT_TRUE(service->running()) << service->log(); }

    // value() throws if the text cannot be converted, instead of yielding an empty string.
    static std::string gbk(const std::string& utf8) { return platform::utf8_to_gbk(utf8).value(); }

    static std::unique_ptr<ReferenceService> service;
    static constexpr const char* kHost = "127.0.0.1";
};

std::unique_ptr<ReferenceService> PortalServiceTest::service;

TEST_F(PortalServiceTest, AccountRequestsSucceed)
{
    char ut[KZR_LOGIN_UT_SIZE] = {}, msg[KZR_LOGIN_MSG_SIZE] = {}, ed[KZR_LOGIN_ED_SIZE] = {},
         end_bind[KZR_LOGIN_ENDBIND_SIZE] = {};
    Tlogin_reply login{0, 0, 0, 0, ut, msg, 0, ed, end_bind};
    const std::string body = "act=Login&usr=demo_month&pwd=month123&ver=version.dll&diskBind=X&lanIp=10.0.0.2";
    // The length passed counts the terminating zero, as every body here does.
    ASSERT_EQ(get_verification_from_service(kHost, "kzr_validate/server", 80, "APP1", body.c_str(),
                                            static_cast<int32_t>(body.size() + 1), &login),
              0);
    EXPECT_EQ(login.err, 1);
    EXPECT_EQ(login.usepay, 1);
    EXPECT_EQ(login.haveTime, 30);
    EXPECT_GT(std::strlen(ed), 0u);

    char ip[KZR_LOCAL_IP_SIZE] = {};
    // The 12 bytes are the 11 characters of "act=LocalIp" and the terminating zero.
    ASSERT_EQ(get_local_ip_from_service(kHost, "kzr_validate/server", 80, "APP1", "act=LocalIp", 12, ip), 0);
    EXPECT_STREQ(ip, "127.0.0.1");

    char raw[256];
    int32_t raw_size = sizeof raw;
    ASSERT_EQ(http_access_protocol1(kHost, "kzr_validate/server", 80, "APP1", "act=LocalIp", 12, raw, &raw_size), 0);
    // The raw export gives the inflated JSON text, so its "ip" key can be searched for directly.
    EXPECT_NE(std::string(raw, static_cast<size_t>(raw_size)).find("\"ip\""), std::string::npos);

    const std::string vpn = "act=VPNLogin&usr=demo_month&pw=month123&vpnServerIp=10.61.2.11&vpnType=1&clientVersion="
                            "Quillon+v5.62&clientType=1&disksn=X&game=&lanIp=10.0.0.2";
    int32_t result = 0;
    char vpn_msg[KZR_VPN_MSG_SIZE] = {};
    ASSERT_EQ(get_loginvpn_from_service(kHost, "kzr_validate/server", 80, "APP1", vpn.c_str(),
                                        static_cast<int32_t>(vpn.size() + 1), &result, vpn_msg),
              0);
    EXPECT_EQ(result, 1) << vpn_msg;
}

TEST_F(PortalServiceTest, TheTitleMessageFillsItsRecord)
{
    char title[KZR_TITLE_TITLE_SIZE] = {}, url[KZR_TITLE_URL_SIZE] = {}, msg[KZR_TITLE_MSG_SIZE] = {};
    Ttitle_reply reply{0, title, url, 0, msg, 0, 0};
    ASSERT_EQ(get_kzr_client_title_from_service(kHost, "net_data/server", 80, "APP1", "act=GetTitleMsg&type=1&isbind=0",
                                                32, &reply),
              1);
    EXPECT_GT(std::strlen(title), 0u);
    EXPECT_GT(std::strlen(msg), 0u);
    EXPECT_TRUE(platform::gbk_to_utf8(msg));
}

TEST_F(PortalServiceTest, StoredListsOfBothEditionsParseBackWhole)
{
    TempProgramFolder folder;
    const QJsonObject config = sample_config();
    for (const char* edition : {"net", "game"}) {
        SCOPED_TRACE(edition);
        const std::string file = folder.file(std::string("server") + edition + ".ini");
        const std::string body = std::string("act=GetServerList&type=") + edition;
        ASSERT_EQ(http_access_protocol2(kHost, "net_data/server", 80, "APP1", body.c_str(),
                                        static_cast<int32_t>(body.size() + 1), file.c_str()),
                  0);
        Names names;
        g_names = &names;
        int32_t err = 0;
        ASSERT_EQ(get_data_from_file(file.c_str(), on_server, on_address, &names, &err), 0);
        const QJsonArray nodes = config["servers"].toObject()[edition].toArray();
        // The parsed servers must match the configuration one for one, in the same order.
        ASSERT_EQ(names.servers.size(), static_cast<size_t>(nodes.size()));
        for (qsizetype i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(names.servers[static_cast<size_t>(i)], gbk(nodes[i].toObject()["serverName"].toString().toStdString()));
        // The servers must have at least as many addresses in all as there are servers.
        EXPECT_GE(names.addresses.size(), names.servers.size());
    }

    const std::string types_file = folder.file("serverType.ini");
    // The 22 bytes are the 21 characters of the body and the terminating zero.
    ASSERT_EQ(http_access_protocol2(kHost, "net_data/server", 80, "APP1", "act=GetServerTypeList", 22, types_file.c_str()), 0);
    Names names;
    int32_t err = 0;
    ASSERT_EQ(get_servertype_from_file(types_file.c_str(), &names, on_type, &err), 0);
    EXPECT_EQ(names.types.size(), static_cast<size_t>(config["serverTypes"].toArray().size()));

    // One entry more than the stored list has, so the capacity never cuts the result short.
    std::vector<Tservice_type> types(names.types.size() + 1);
    ASSERT_EQ(get_services_type(kHost, "net_data/server", 80, "APP1", "act=GetServerTypeList", 22, types.data(),
                                static_cast<int32_t>(types.size())),
              0);
    for (size_t i = 0; i < names.types.size(); ++i)
        EXPECT_EQ(types[i].id, names.types[i]);
}

}  // namespace
