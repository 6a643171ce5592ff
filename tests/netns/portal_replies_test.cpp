// kzr_portal against canned replies: every way a reply can be wrong, and the
// callbacks of the stored-list parsers.
#include "libs/kzr_portal/kzr_portal.h"

#include "platform/gbk.h"
#include "support/canned_http_server.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// A login reply record with buffers full of a marker, to see what is written.
struct LoginRecord {
    char ut[KZR_LOGIN_UT_SIZE];
    char msg[KZR_LOGIN_MSG_SIZE];
    char ed[KZR_LOGIN_ED_SIZE];
    char end_bind[KZR_LOGIN_ENDBIND_SIZE];
    // The integer members start at 99 and each text pointer aims at one of the buffers above, so
    // anything the library leaves alone still reads 99 or "stale" afterwards.
    Tlogin_reply reply{99, 99, 99, 99, ut, msg, 99, ed, end_bind};
    LoginRecord()
    {
        // Every buffer is marked "stale" so a test can tell a field that was written empty from
        // one that was not written at all.
        for (char* text : {ut, msg, ed, end_bind})
            std::strcpy(text, "stale");
    }
};

// This is the title record's counterpart of LoginRecord: its integers start at 99 and its buffers
// hold "stale" until the library writes them.
struct TitleRecord {
    char title[KZR_TITLE_TITLE_SIZE] = "stale";
    char url[KZR_TITLE_URL_SIZE] = "stale";
    char msg[KZR_TITLE_MSG_SIZE] = "stale";
    Ttitle_reply reply{99, title, url, 99, msg, 99, 99};
};

// Replies are built, and texts compared, as GBK bytes because the library hands its texts over in
// GBK, as the gbk_to_utf8 checks further down confirm.
std::string gbk(const char* utf8)
{
    return *platform::utf8_to_gbk(utf8);
}

class PortalTest : public ::testing::Test {
protected:
    // The reply is zlib-compressed first; a test that wants bytes which are not zlib calls
    // server.set_reply directly.
    void reply_with(const std::string& json) { server.set_reply(zlib_bytes(json)); }

    // The tag defaults to "APP1", the only tag the library accepts; the tag test passes others.
    int32_t login(LoginRecord& record, const char* tag = "APP1")
    {
        return get_verification_from_service("127.0.0.1", "kzr_validate/server", server.port(), tag, kBody,
                                             sizeof kBody, &record.reply);
    }
    int32_t local_ip(char* ip)
    {
        return get_local_ip_from_service("127.0.0.1", "kzr_validate/server", server.port(), "APP1", kBody, sizeof kBody, ip);
    }
    int32_t vpn_login(int32_t* result, char* msg)
    {
        return get_loginvpn_from_service("127.0.0.1", "kzr_validate/server", server.port(), "APP1", kBody, sizeof kBody,
                                         result, msg);
    }
    int32_t title(TitleRecord& record)
    {
        return get_kzr_client_title_from_service("127.0.0.1", "net_data/server", server.port(), "APP1", kBody,
                                                 sizeof kBody, &record.reply);
    }
    int32_t types(Tservice_type* out, int32_t capacity)
    {
        return get_services_type("127.0.0.1", "net_data/server", server.port(), "APP1", kBody, sizeof kBody, out, capacity);
    }
    int32_t store(const std::string& file)
    {
        return http_access_protocol2("127.0.0.1", "net_data/server", server.port(), "APP1", kBody, sizeof kBody,
                                     file.c_str());
    }

    // sizeof counts the terminating zero, so 28 bytes are sent: 27 characters plus the zero.
    static constexpr char kBody[] = "act=Login&usr=bob&pwd=a%26b";
    CannedHttpServer server;
};

TEST_F(PortalTest, TheRequestGoesOutAsTheLibraryWasAskedToSendIt)
{
    reply_with("{\"err\":1}");
    LoginRecord record;
    ASSERT_EQ(login(record), 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with("POST /kzr_validate/server HTTP/1.1\r\n"));
    EXPECT_NE(requests[0].head.find("Accept: application/x-shockwave-flash, image/gif"), std::string::npos);
    EXPECT_NE(requests[0].head.find("*/*, text/html"), std::string::npos);
    // No Content-Type header is sent, even though the request is a POST.
    EXPECT_EQ(requests[0].head.find("Content-Type"), std::string::npos);
    // The terminating zero is part of what was asked to be sent.
    EXPECT_EQ(inflated(requests[0].body), std::string(kBody, sizeof kBody));
}

TEST_F(PortalTest, AReplyWithoutKeysFillsTheDefaults)
{
    reply_with("{\"err\":1}");
    LoginRecord login_record;
    ASSERT_EQ(login(login_record), 0);
    const Tlogin_reply& reply = login_record.reply;
    EXPECT_EQ(reply.err, 1);
    EXPECT_EQ(reply.haveTime, 0);
    EXPECT_EQ(reply.expired, 0);
    EXPECT_EQ(reply.usepay, 0);
    EXPECT_EQ(reply.bindUnvalide, 0);
    for (const char* text : {reply.ut, reply.msg, reply.ed, reply.endBind})
        EXPECT_STREQ(text, "");

    char ip[KZR_LOCAL_IP_SIZE] = "stale";
    ASSERT_EQ(local_ip(ip), 0);
    EXPECT_STREQ(ip, "");

    int32_t result = 99;
    char msg[KZR_VPN_MSG_SIZE] = "stale";
    ASSERT_EQ(vpn_login(&result, msg), 0);
    // The VPN result follows the reply's err here: it is 1 for err 1 and 0 for err 0 in the next
    // test.
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(msg, "");

    TitleRecord title_record;
    // The title export signals success with 1, while the other exports use 0.
    ASSERT_EQ(title(title_record), 1);
    EXPECT_EQ(title_record.reply.id, 0);
    EXPECT_EQ(title_record.reply.isopen, 0);
    EXPECT_STREQ(title_record.title, "");
    EXPECT_STREQ(title_record.msg, "");
}

TEST_F(PortalTest, AnErrOfZeroLeavesTheRecordUnfilled)
{
    // Every key has a value here, so anything left unfilled is down to err being 0 and not to a
    // missing key.
    reply_with(gbk("{\"err\":0,\"haveTime\":5,\"ut\":\"付费\",\"ip\":\"1.2.3.4\",\"id\":7,\"msg\":\"服务器已满\"}"));
    LoginRecord login_record;
    EXPECT_EQ(login(login_record), 0);
    EXPECT_EQ(login_record.reply.err, 99);
    EXPECT_EQ(login_record.reply.haveTime, 99);
    EXPECT_STREQ(login_record.ut, "stale");

    char ip[KZR_LOCAL_IP_SIZE] = "stale";
    EXPECT_EQ(local_ip(ip), 0);
    EXPECT_STREQ(ip, "stale");

    TitleRecord title_record;
    // For the same reply the title export returns 0, not its success value 1, and it leaves the
    // record untouched.
    EXPECT_EQ(title(title_record), 0);
    EXPECT_EQ(title_record.reply.id, 99);

    // The VPN login still hands over the service's message.
    int32_t result = 99;
    char msg[KZR_VPN_MSG_SIZE] = "stale";
    EXPECT_EQ(vpn_login(&result, msg), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(msg, gbk("服务器已满"));

    // Tservice_type holds three texts (id, name, pid) and the integer level.
    Tservice_type entry{"stale", "stale", "stale", 99};
    EXPECT_EQ(types(&entry, 1), 0);
    EXPECT_STREQ(entry.id, "stale");
}

// What each export returns for a reply that is not zlib, and for one that is not JSON.
TEST_F(PortalTest, BrokenRepliesGiveEachExportsCode)
{
    // Each case gives the code an export returns for a reply that is not zlib and for a zlib reply
    // that is not JSON.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t not_zlib;
        int32_t not_json;
    };
    LoginRecord login_record;
    char ip[KZR_LOCAL_IP_SIZE] = {};
    int32_t result = 0;
    char msg[KZR_VPN_MSG_SIZE] = {};
    TitleRecord title_record;
    Tservice_type entry{};
    // raw_size is both input and output: the buffer's capacity goes in and the reply's length
    // comes out, which the check after the loop relies on.
    char raw[64] = {};
    int32_t raw_size = sizeof raw;
    const Case cases[] = {
        {"login", [&] { return login(login_record); }, 113, 114},
        {"local ip", [&] { return local_ip(ip); }, 102, 101},
        {"vpn login", [&] { return vpn_login(&result, msg); }, 101, 101},
        {"title", [&] { return title(title_record); }, 102, 101},
        {"service types", [&] { return types(&entry, 1); }, 113, 114},
        {"raw reply",
         [&] {
             // The previous call overwrote raw_size with a reply length, so it is reset to the
             // capacity before every call.
             raw_size = sizeof raw;
             return http_access_protocol1("127.0.0.1", "x", server.port(), "APP1", kBody, sizeof kBody, raw, &raw_size);
         },
         102, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The JSON is sent without zlib, so the inflating step fails before any parsing.
        server.set_reply("{\"err\":1}");
        EXPECT_EQ(c.call(), c.not_zlib);
        reply_with("<html>busy</html>");
        EXPECT_EQ(c.call(), c.not_json);
    }
    // The last call received the HTML reply, so raw holds its inflated bytes and raw_size gives
    // their length.
    EXPECT_EQ(std::string(raw, static_cast<size_t>(raw_size)), "<html>busy</html>");
}

TEST_F(PortalTest, ATagOtherThanApp1FailsBeforeAnyConnection)
{
    reply_with("{\"err\":1}");
    char ip[KZR_LOCAL_IP_SIZE] = {};
    // The tag "AP" is too short, and "app1" shows that case counts.
    for (const char* tag : {"APP2", "AP", "app1"})
        EXPECT_EQ(get_local_ip_from_service("127.0.0.1", "p", server.port(), tag, kBody, sizeof kBody, ip), 114) << tag;
    // The login export reports every failed request as 113.
    LoginRecord record;
    // No connection is counted afterwards, so the tag is checked before anything is sent.
    EXPECT_EQ(login(record, "APP2"), 113);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(login(record, "APP1-and-more"), 0);  // only the first four bytes count
}

TEST_F(PortalTest, AReplyOverOneMebibyteIsRefused)
{
    // The reply is 1048577 bytes, one byte over 1 MiB, which gives 112 before any inflating.
    server.set_reply(std::string(1048577, 'x'));
    char raw[16];
    int32_t raw_size = sizeof raw;
    EXPECT_EQ(http_access_protocol1("127.0.0.1", "x", server.port(), "APP1", kBody, sizeof kBody, raw, &raw_size), 112);
    // The reply compresses small but inflates to 1009 bytes, more than the 16-byte raw buffer, and
    // the export reports 102, the same code as a reply that is not zlib.
    server.set_reply(zlib_bytes(std::string(1000, ' ') + "{\"err\":1}"));
    raw_size = sizeof raw;
    EXPECT_EQ(http_access_protocol1("127.0.0.1", "x", server.port(), "APP1", kBody, sizeof kBody, raw, &raw_size), 102);
}

TEST_F(PortalTest, TextsAreCutToTheirBuffersOnWholeCharacters)
{
    // 120 two-byte characters: 240 bytes for a buffer of 200.
    std::string long_message;
    for (int i = 0; i < 120; ++i)
        long_message += "网";
    // The title starts with the one-byte "a", so its two-byte characters sit at odd offsets and
    // the cut has to be found from the start of the text, not from its length.
    reply_with(gbk(("{\"err\":1,\"msg\":\"" + long_message + "\",\"title\":\"a网网网网网网网网网网网网网网网网网网网网网网网网网\"}").c_str()));
    TitleRecord record;
    ASSERT_EQ(title(record), 1);
    EXPECT_EQ(std::strlen(record.msg), 198u);   // 99 whole characters; a half one is not kept
    EXPECT_EQ(std::strlen(record.title), 49u);  // "a" and 24 characters
    // The conversion succeeds only if no half character is left at the end.
    EXPECT_TRUE(platform::gbk_to_utf8(record.msg));
    EXPECT_TRUE(platform::gbk_to_utf8(record.title));
}

TEST_F(PortalTest, ServiceTypesFillNoMoreThanTheArrayHolds)
{
    // The third element lacks name and pid, but with capacity 2 it is never reached.
    reply_with("{\"err\":1,\"serverType\":[{\"id\":\"1\",\"name\":\"a\",\"pid\":\"\",\"level\":1},"
               "{\"id\":\"1|2\",\"name\":\"b\",\"pid\":\"1\",\"level\":2},{\"id\":\"3\",\"level\":1}]}");
    Tservice_type entries[3] = {};
    // The third entry lies past the capacity passed in and must keep this marker.
    std::strcpy(entries[2].id, "untouched");
    ASSERT_EQ(types(entries, 2), 0);
    EXPECT_STREQ(entries[0].id, "1");
    EXPECT_STREQ(entries[1].id, "1|2");
    EXPECT_STREQ(entries[1].pid, "1");
    EXPECT_EQ(entries[1].level, 2);
    EXPECT_STREQ(entries[2].id, "untouched");
}

TEST_F(PortalTest, MissingParametersAreRefused)
{
    LoginRecord record;
    // A missing output buffer inside the record is refused just like a missing argument.
    record.reply.ut = nullptr;
    EXPECT_EQ(get_verification_from_service("127.0.0.1", "p", server.port(), "APP1", kBody, sizeof kBody, &record.reply), 3);
    EXPECT_EQ(get_local_ip_from_service(nullptr, "p", server.port(), "APP1", kBody, sizeof kBody, nullptr), 3);
    EXPECT_EQ(http_access_protocol2("127.0.0.1", "p", server.port(), "APP1", kBody, sizeof kBody, nullptr), 3);
    int32_t err = 0;
    EXPECT_EQ(get_data_from_file(nullptr, nullptr, nullptr, nullptr, &err), 3);
    EXPECT_EQ(get_servertype_from_file("x", nullptr, nullptr, &err), 3);
    // None of the refused calls opened a connection, so the parameters are checked first.
    EXPECT_EQ(server.connections(), 0);
}

// Collects what the parsers hand to the callbacks.
struct Collected {
    std::vector<std::string> servers;
    std::vector<std::string> addresses;
    std::vector<std::string> types;
};

std::string describe(int32_t count, const char* const* names, void* const* values, const char* kinds)
{
    std::ostringstream out;
    for (int32_t i = 0; i < count; ++i) {
        out << names[i] << '=';
        switch (kinds[i]) {
        case 't': out << static_cast<const char*>(values[i]); break;
        case 'i': out << *static_cast<const int32_t*>(values[i]); break;
        case 'v': out << reinterpret_cast<intptr_t>(values[i]); break;
        case 'f': out << *static_cast<const float*>(values[i]); break;
        }
        // A space goes between pairs only, so there is none after the last one.
        out << (i + 1 < count ? " " : "");
    }
    return out.str();
}

int32_t on_server(int32_t count, const char* const* names, void* const* values, void* context)
{
    // There are twelve values per server: payId, product, serverId, area and charge as integers,
    // serverIp carried in the pointer itself, userbw as text, paramValue2 and maxOnline as
    // integers, serverName and serverType as texts, and paramValue1 as a float.
    static_cast<Collected*>(context)->servers.push_back(describe(count, names, values, "iiiiivtiittf"));
    return 0;
}

// on_address gets a slot as its last argument, not the context, so it reaches the collection
// through this pointer; a test must set it before parsing.
Collected* g_collected = nullptr;

// The three values are the address text, net and IPv6.
int32_t on_address(int32_t count, const char* const* names, void* const* values, void* slot)
{
    g_collected->addresses.push_back(describe(count, names, values, "tii"));
    // The slot tells the server how many addresses it has on line 2.
    if (*static_cast<const int32_t*>(values[1]) == 2)
        ++*static_cast<int32_t*>(slot);
    return 0;
}

int32_t on_type(int32_t count, const char* const* names, void* const* values, void* context)
{
    // The four values are id, name and pid as texts, then level as an integer.
    static_cast<Collected*>(context)->types.push_back(describe(count, names, values, "ttti"));
    return 0;
}

TEST_F(PortalTest, StoredServerListsReachTheCallbacksInOrder)
{
    TempProgramFolder folder;
    const std::string file = folder.file("servernet.ini");
    reply_with(gbk(R"({"err":1,"server":[
        {"payId":1,"product":3,"id":11,"area":2,"charge":true,"userbw":"0,1,2,3,4,5,200,300,400","paramValue2":5,
         "maxOnline":300,"serverName":"上海电信一","serverType":"1|2","paramValue1":1.5,
         "serverip":[{"ip":"10.61.1.1","net":2,"IPv6":0},{"ip":"10.61.1.2","net":1}]},
        {"id":12,"charge":false,"serverName":"北京网通",
         "serverip":[{"ip":"10.61.2.1"}]},
        {"id":13,"maxOnline":80}
    ]})"));
    // Storing only writes the reply to the file; the parsing and its errors come later, from
    // get_data_from_file.
    ASSERT_EQ(store(file), 0);

    Collected collected;
    g_collected = &collected;
    int32_t err = 0;
    ASSERT_EQ(get_data_from_file(file.c_str(), on_server, on_address, &collected, &err), 0);
    // err is the reply's own err key, read back from the stored file.
    EXPECT_EQ(err, 1);
    EXPECT_EQ(collected.addresses, (std::vector<std::string>{
                                       "ip=10.61.1.1 net=2 IPv6=0", "ip=10.61.1.2 net=1 IPv6=0",
                                       "ip=10.61.2.1 net=1 IPv6=0",  // a missing integer keeps the previous value
                                   }));
    // userbw arrives cut to its first 16 bytes, "0,1,2,3,4,5,200,", and serverIp is 1 because this
    // server has addresses.
    const std::string first = "payId=1 product=3 serverId=11 area=2 charge=1 serverIp=1 userbw=0,1,2,3,4,5,200, "
                              "paramValue2=5 maxOnline=300 serverName="
        + gbk("上海电信一") + " serverType=1|2 paramValue1=1.5";
    // Missing integers keep the previous server's values; missing texts are empty; no address gives serverIp 0.
    const std::string second = "payId=1 product=3 serverId=12 area=2 charge=0 serverIp=0 userbw= paramValue2=5 "
                               "maxOnline=300 serverName="
        + gbk("北京网通") + " serverType= paramValue1=1.5";
    // The third server gives only id and maxOnline; every other integer is still the previous
    // server's, and every text is empty.
    const std::string third = "payId=1 product=3 serverId=13 area=2 charge=0 serverIp=0 userbw= paramValue2=5 "
                              "maxOnline=80 serverName= serverType= paramValue1=1.5";
    EXPECT_EQ(collected.servers, (std::vector<std::string>{first, second, third}));
}

TEST_F(PortalTest, StoredServerTypesGetFreshValuesPerElement)
{
    TempProgramFolder folder;
    const std::string file = folder.file("serverType.ini");
    reply_with(gbk(R"({"err":1,"serverType":[{"id":"1","name":"电信专区","pid":"","level":1},
        {"id":"1|22","name":"华东","pid":"1","level":2},{"name":"无编号"}]})"));
    ASSERT_EQ(store(file), 0);
    Collected collected;
    int32_t err = 0;
    // This parser takes the context before the callback, unlike get_data_from_file.
    ASSERT_EQ(get_servertype_from_file(file.c_str(), &collected, on_type, &err), 0);
    // Here a missing id and level give an empty text and 0, rather than the previous element's
    // values.
    EXPECT_EQ(collected.types, (std::vector<std::string>{"id=1 name=" + gbk("电信专区") + " pid= level=1", "id=1|22 name=" + gbk("华东") + " pid=1 level=2", "id= name=" + gbk("无编号") + " pid= level=0"}));
}

TEST_F(PortalTest, StoredListsThatCannotBeUsedAreRefused)
{
    TempProgramFolder folder;
    const std::string file = folder.file("list.ini");
    Collected collected;
    g_collected = &collected;
    // err starts at 99 so that any write to it would show.
    int32_t err = 99;
    const struct {
        std::string document;
        int32_t status;
    } cases[] = {
        {"{\"err\":1,\"server\":[{\"serverName\":\"" + std::string(31000, 'x') + "\"}]}", 102},  // inflates too far
        {"not json at all", 114},
        {"{\"err\":0,\"server\":[]}", 115},
        {"{\"server\":[]}", 115},
        {"{\"err\":1}", 116},
    };
    for (const auto& c : cases) {
        reply_with(c.document);
        // Storing succeeds for every document; only the parse that follows tells them apart.
        ASSERT_EQ(store(file), 0);
        EXPECT_EQ(get_data_from_file(file.c_str(), on_server, on_address, &collected, &err), c.status)
            << c.document.substr(0, 40);
    }
    // None of the refused lists reached a callback, not even partly.
    EXPECT_TRUE(collected.servers.empty());
    // A file that does not exist gives 4.
    EXPECT_EQ(get_data_from_file(folder.file("absent.ini").c_str(), on_server, on_address, &collected, &err), 4);
}

TEST_F(PortalTest, AStoredFileIsReplacedOnlyByACompleteReply)
{
    TempProgramFolder folder;
    const std::string file = folder.file("servergame.ini");
    reply_with("{\"err\":1,\"server\":[]}");
    ASSERT_EQ(store(file), 0);
    const std::string before = folder.read_file("servergame.ini");
    // The file holds the reply exactly as received, still compressed, so it has to be inflated to
    // compare.
    EXPECT_EQ(inflated(before), "{\"err\":1,\"server\":[]}");

    server.set_reply(std::string(1048577, 'x'));  // too large
    EXPECT_EQ(store(file), 112);
    server.set_reply("");  // empty
    // An empty reply gives 3, the same code as a missing parameter.
    EXPECT_EQ(store(file), 3);
    // The server lives only inside the lambda, so its port has no listener by the time it is used.
    const int closed_port = [] {
        CannedHttpServer gone;
        return gone.port();
    }();
    EXPECT_EQ(http_access_protocol2("127.0.0.1", "p", closed_port, "APP1", kBody, sizeof kBody, file.c_str()), 104);
    // None of the three failures touched the stored file.
    EXPECT_EQ(folder.read_file("servergame.ini"), before);
}

}  // namespace
