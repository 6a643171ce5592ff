// Every reply reader of kzr_portal on the same raw reply.
#include "fuzz_input.h"
#include "libs/kzr_portal/portal_replies.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library echoes what it parses; the fuzzer's output stays readable.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every reader below gets the same raw reply, so one input explores all of their parsers.
    const std::string raw = fuzz_stream(data, size);

    // Each buffer has the size the library names for it. Its first byte is zeroed just below, so
    // the strlen checks still work when a reader writes nothing.
    char ut[KZR_LOGIN_UT_SIZE], msg[KZR_LOGIN_MSG_SIZE], ed[KZR_LOGIN_ED_SIZE], end_bind[KZR_LOGIN_ENDBIND_SIZE];
    // The aggregate's pointer members are these buffers, in this order; every number member starts
    // at zero.
    Tlogin_reply login{0, 0, 0, 0, ut, msg, 0, ed, end_bind};
    ut[0] = msg[0] = ed[0] = end_bind[0] = '\0';
    read_login_reply(raw, &login);

    char ip[KZR_LOCAL_IP_SIZE] = {};
    read_local_ip_reply(raw, ip);

    int32_t result = 0;
    char vpn_msg[KZR_VPN_MSG_SIZE] = {};
    read_loginvpn_reply(raw, &result, vpn_msg);

    char title[KZR_TITLE_TITLE_SIZE] = {}, url[KZR_TITLE_URL_SIZE] = {}, title_msg[KZR_TITLE_MSG_SIZE] = {};
    Ttitle_reply title_reply{0, title, url, 0, title_msg, 0, 0};
    read_title_reply(raw, &title_reply);

    // The capacity passed matches the array's length of 4. The entries are value-initialised, so
    // any the reader leaves alone start zeroed.
    Tservice_type types[4] = {};
    read_services_type_reply(raw, types, 4);

    // Every text must have stayed terminated inside its buffer.
    size_t total = std::strlen(ut) + std::strlen(msg) + std::strlen(ed) + std::strlen(end_bind) + std::strlen(ip)
        + std::strlen(vpn_msg) + std::strlen(title) + std::strlen(url) + std::strlen(title_msg);
    for (const Tservice_type& type : types)
        total += std::strlen(type.id) + std::strlen(type.name) + std::strlen(type.pid);
    // Writing the sum to a volatile keeps the compiler from dropping the strlen calls that feed
    // it.
    volatile size_t read_back = total;
    (void)read_back;
    return 0;
}
