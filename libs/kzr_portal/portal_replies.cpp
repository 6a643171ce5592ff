/*
 * Each reader inflates a raw zlib reply into a buffer sized for its export, parses it as JSON, and
 * copies chosen keys into the caller's record. A ReplyExport row holds the buffer size and the
 * status codes for inflate and parse failures, so the readers differ only in the keys they copy
 * and how they treat "err". Missing keys read as 0 or an empty text, and texts are cut to the
 * caller's field sizes.
 */
#include "portal_replies.h"

#include "portal_json.h"

#include "platform/gbk.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

// How one export reads its reply.
struct ReplyExport {
    const char* name;
    size_t buffer_size;
    // With 0, the failure returns inflate_reply's own KZR_PORTAL_INFLATE.
    int32_t inflate_failure;  // 0: the inflate step's own code
    int32_t json_failure;
};

constexpr ReplyExport kLogin{"get_verification_from_service", 1024, KZR_PORTAL_REQUEST_FAILED, KZR_PORTAL_NOT_JSON};
// At 128 bytes, a reply that inflates beyond 127 bytes fails.
constexpr ReplyExport kLocalIp{"get_local_ip_from_service", 128, 0, KZR_PORTAL_COMPRESS};
constexpr ReplyExport kVpnLogin{"get_loginvpn_from_service", 1024, KZR_PORTAL_COMPRESS, KZR_PORTAL_COMPRESS};
constexpr ReplyExport kTitle{"get_kzr_client_title_from_service", 1024, 0, KZR_PORTAL_COMPRESS};
constexpr ReplyExport kServiceTypes{"get_services_type", 10240, KZR_PORTAL_REQUEST_FAILED, KZR_PORTAL_NOT_JSON};

// Inflates into the export's reply buffer and parses it. Returns 0 or the export's code.
int32_t parse_reply(const ReplyExport& how, const std::string& raw, std::unique_ptr<JsonTree>& tree)
{
    std::vector<char> buffer;
    // assign can throw std::bad_alloc, which is turned into KZR_PORTAL_NO_MEMORY.
    try {
        buffer.assign(how.buffer_size, '\0');
    } catch (const std::bad_alloc&) {
        std::printf("ERROR: Failed to alloc memory, in %s()\n", how.name);
        return KZR_PORTAL_NO_MEMORY;
    }
    unsigned long length = 0;
    // One byte less than the buffer: with 1024 bytes at most 1023 are written, and the zero-filled
    // last byte stays the terminator.
    const int32_t status = inflate_reply(raw, buffer.data(), how.buffer_size - 1, length);
    if (status != KZR_PORTAL_OK)
        return how.inflate_failure ? how.inflate_failure : status;
    std::printf("被解析的数据：%s\n", platform::gbk_for_stream(stdout, buffer.data()).c_str());
    tree = std::make_unique<JsonTree>(buffer.data());
    // The tree leaves through `tree` so the reader can read keys after this returns.
    return tree->root() ? KZR_PORTAL_OK : how.json_failure;
}

int32_t read_int(const JsonTree& tree, const char* key)
{
    return json_int(json_member(tree.root(), key));
}

void read_text(const JsonTree& tree, const char* key, char* out, size_t size)
{
    copy_text(out, size, json_text(json_member(tree.root(), key)));
}

}  // namespace

int32_t inflate_reply(const std::string& raw, char* out, unsigned long capacity, unsigned long& length)
{
    const PortalZlib* zlib = portal_zlib();
    length = capacity;
    if (!zlib
        || zlib->uncompress(reinterpret_cast<unsigned char*>(out), &length, reinterpret_cast<const unsigned char*>(raw.data()),
                            raw.size())
            != 0) {
        std::printf("Error: Failed to call uncompress, in http_access_protocol()1\n");
        return KZR_PORTAL_INFLATE;
    }
    return KZR_PORTAL_OK;
}

int32_t read_login_reply(const std::string& raw, Tlogin_reply* reply)
{
    std::unique_ptr<JsonTree> tree;
    const int32_t status = parse_reply(kLogin, raw, tree);
    if (status != KZR_PORTAL_OK)
        return status;
    const int32_t err = read_int(*tree, "err");
    // An "err" of 0 succeeds with the record untouched; only a nonzero err fills it.
    if (err == 0)
        return KZR_PORTAL_OK;
    reply->err = err;
    reply->haveTime = read_int(*tree, "haveTime");
    reply->expired = read_int(*tree, "expired");
    reply->usepay = read_int(*tree, "usepay");
    read_text(*tree, "ut", reply->ut, KZR_LOGIN_UT_SIZE);
    read_text(*tree, "msg", reply->msg, KZR_LOGIN_MSG_SIZE);
    reply->bindUnvalide = read_int(*tree, "bindUnvalide");
    read_text(*tree, "ed", reply->ed, KZR_LOGIN_ED_SIZE);
    read_text(*tree, "endBind", reply->endBind, KZR_LOGIN_ENDBIND_SIZE);
    return KZR_PORTAL_OK;
}

int32_t read_local_ip_reply(const std::string& raw, char* ip)
{
    std::unique_ptr<JsonTree> tree;
    const int32_t status = parse_reply(kLocalIp, raw, tree);
    // The address is copied only on a nonzero "err"; the status is returned either way.
    if (status == KZR_PORTAL_OK && read_int(*tree, "err") != 0)
        read_text(*tree, "ip", ip, KZR_LOCAL_IP_SIZE);
    return status;
}

int32_t read_loginvpn_reply(const std::string& raw, int32_t* result, char* msg)
{
    std::unique_ptr<JsonTree> tree;
    const int32_t status = parse_reply(kVpnLogin, raw, tree);
    if (status != KZR_PORTAL_OK)
        return status;
    *result = read_int(*tree, "err");
    read_text(*tree, "msg", msg, KZR_VPN_MSG_SIZE);
    return KZR_PORTAL_OK;
}

int32_t read_title_reply(const std::string& raw, Ttitle_reply* reply)
{
    std::unique_ptr<JsonTree> tree;
    const int32_t status = parse_reply(kTitle, raw, tree);
    if (status != KZR_PORTAL_OK)
        return status;
    const int32_t err = read_int(*tree, "err");
    // With "err" 0 the record stays untouched; otherwise the nonzero err itself is returned, not
    // KZR_PORTAL_OK.
    if (err == 0)
        return 0;
    reply->id = read_int(*tree, "id");
    read_text(*tree, "title", reply->title, KZR_TITLE_TITLE_SIZE);
    read_text(*tree, "url", reply->url, KZR_TITLE_URL_SIZE);
    reply->usertype = read_int(*tree, "usertype");
    read_text(*tree, "msg", reply->msg, KZR_TITLE_MSG_SIZE);
    reply->isopen = read_int(*tree, "isopen");
    reply->isbind = read_int(*tree, "isbind");
    return err;
}

int32_t read_services_type_reply(const std::string& raw, Tservice_type* types, int32_t capacity)
{
    std::unique_ptr<JsonTree> tree;
    const int32_t status = parse_reply(kServiceTypes, raw, tree);
    // A zero "err" returns the status, 0, with `types` untouched.
    if (status != KZR_PORTAL_OK || read_int(*tree, "err") == 0)
        return status;
    json_object* list = json_member(tree->root(), "serverType");
    // With 5 entries and a capacity of 3, only the first 3 are copied.
    const size_t count = std::min(json_array_length(list), static_cast<size_t>(capacity));
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_array_item(list, i);
        Tservice_type& type = types[i];
        // Each text is cut to its field's own size.
        copy_text(type.id, sizeof type.id, json_text(json_member(element, "id")));
        copy_text(type.name, sizeof type.name, json_text(json_member(element, "name")));
        copy_text(type.pid, sizeof type.pid, json_text(json_member(element, "pid")));
        type.level = json_int(json_member(element, "level"));
    }
    return KZR_PORTAL_OK;
}
