/*
 * Inflates a stored zlib document into JSON, checks its "err", finds its list, and hands each list
 * element to caller callbacks as parallel arrays of names and value pointers. StoredDocument owns
 * the parsed tree for the whole walk, so list elements stay valid only while it lives. For the
 * server list, each element's "serverip" entries go to the address callback first, all sharing one
 * int32 slot. Whatever that slot holds afterwards is passed by value as "serverIp" to the server
 * callback. The value structs live across the loop, so integers missing from an element carry
 * over.
 */
#include "portal_documents.h"

#include "portal_json.h"

#include "platform/gbk.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// copy_text may keep only 15 bytes when the 16th would start a two-byte GBK character.
constexpr size_t kShortText = 17;  // at most 16 characters

// One server's values. A list reuses it from element to element, so an
// integer missing from an element keeps the previous element's value.
struct ServerValues {
    int32_t pay_id = 0;
    int32_t product = 0;
    int32_t server_id = 0;
    int32_t area = 0;
    int32_t charge = 0;
    char userbw[kShortText] = {};
    int32_t param_value2 = 0;
    int32_t max_online = 0;
    char server_name[kShortText] = {};
    char server_type[kShortText] = {};
    float param_value1 = 0;
};

// One instance serves every address of every server, so "net" and "IPv6" carry over even between
// servers, while "ip" is rewritten each time.
struct AddressValues {
    char ip[kShortText] = {};
    int32_t net = 0;
    int32_t ipv6 = 0;
};

// An absent key leaves `value` as it was; that is what makes integers carry over from the previous
// element.
void keep_or_read(json_object* element, const char* key, int32_t& value)
{
    if (json_object* member = json_member(element, key))
        value = json_int(member);
}

// Texts never carry over: a missing key gives json_text a null, which copy_text turns into an
// empty text.
void read_text(json_object* element, const char* key, char* out, size_t size)
{
    copy_text(out, size, json_text(json_member(element, key)));
}

// The fourth argument of `address` is `slot` itself, so each address callback gets the current
// server's int32 where it may leave a value for the server callback.
void report_address(json_object* element, AddressValues& values, kzr_kv_callback address, int32_t* slot)
{
    keep_or_read(element, "net", values.net);
    keep_or_read(element, "IPv6", values.ipv6);
    read_text(element, "ip", values.ip, sizeof values.ip);
    static const char* const names[] = {"ip", "net", "IPv6"};
    void* const slots[] = {values.ip, &values.net, &values.ipv6};
    address(3, names, slots, slot);
}

void report_server(json_object* element, ServerValues& values, int32_t server_ip, kzr_kv_callback server, void* context)
{
    keep_or_read(element, "payId", values.pay_id);
    keep_or_read(element, "product", values.product);
    keep_or_read(element, "id", values.server_id);
    keep_or_read(element, "area", values.area);
    // A JSON boolean is kept as 1 or 0 in an int32, so the callback reads it like the other
    // integers; an absent "charge" keeps the previous value.
    if (json_object* charge = json_member(element, "charge"))
        values.charge = json_bool(charge) ? 1 : 0;
    read_text(element, "userbw", values.userbw, sizeof values.userbw);
    keep_or_read(element, "paramValue2", values.param_value2);
    keep_or_read(element, "maxOnline", values.max_online);
    read_text(element, "serverName", values.server_name, sizeof values.server_name);
    read_text(element, "serverType", values.server_type, sizeof values.server_type);
    // The double is narrowed to float, the type the callback's pointer refers to.
    if (json_object* scale = json_member(element, "paramValue1"))
        values.param_value1 = static_cast<float>(json_double(scale));

    // Names and slots pair by index, and the callback sees "serverId" for the key "id"; both
    // arrays and the count 12 must change together.
    static const char* const names[] = {"payId", "product", "serverId", "area", "charge", "serverIp",
                                        "userbw", "paramValue2", "maxOnline", "serverName", "serverType", "paramValue1"};
    // "serverIp" carries the value itself: what this server's address callbacks left.
    void* const slots[] = {&values.pay_id, &values.product, &values.server_id, &values.area, &values.charge,
                           reinterpret_cast<void*>(static_cast<intptr_t>(server_ip)), values.userbw, &values.param_value2,
                           &values.max_online, values.server_name, values.server_type, &values.param_value1};
    server(12, names, slots, context);
}

// The buffers are fresh for each element, so nothing carries over here, and the pointers are valid
// only during the callback; "id" keeps at most 9 bytes.
void report_type(json_object* element, kzr_kv_callback type, void* context)
{
    char id[10] = {};
    char name[32] = {};
    char pid[64] = {};
    int32_t level = json_int(json_member(element, "level"));
    read_text(element, "id", id, sizeof id);
    read_text(element, "name", name, sizeof name);
    read_text(element, "pid", pid, sizeof pid);
    static const char* const names[] = {"id", "name", "pid", "level"};
    void* const slots[] = {id, name, pid, &level};
    type(4, names, slots, context);
}

// A stored document, inflated and parsed, with its "err" checked and its list found.
class StoredDocument {
public:
    // Returns 0, or the status code that refuses the document.
    int32_t open(const unsigned char* stored, size_t size, const char* caller, const char* list_key, int32_t* err)
    {
        const PortalZlib* zlib = portal_zlib();
        std::vector<char> text(kDocumentLimit, '\0');
        // The buffer is 30720 bytes, but uncompress may fill only 30719, so the last byte can take
        // the terminator; a document that inflates larger fails as an inflate error.
        unsigned long inflated = kDocumentLimit - 1;  // room for the terminating zero
        if (!zlib || zlib->uncompress(reinterpret_cast<unsigned char*>(text.data()), &inflated, stored, size) != 0) {
            std::printf("Error: Failed to call uncompress, in %s()1\n", caller);
            return KZR_PORTAL_INFLATE;
        }
        // uncompress does not terminate its output, and the JSON parser needs a zero-terminated
        // text.
        text[inflated] = '\0';
        m_tree = std::make_unique<JsonTree>(text.data());
        if (!m_tree->root())
            return KZR_PORTAL_NOT_JSON;
        *err = json_int(json_member(m_tree->root(), "err"));
        if (*err == 0)
            return KZR_PORTAL_LIST_REFUSED;
        // `list_key` is "server" or "serverType"; the list points into m_tree, which must outlive
        // it.
        m_list = json_member(m_tree->root(), list_key);
        if (!m_list) {
            std::printf("No service list\n");
            return KZR_PORTAL_NO_LIST;
        }
        // The text is printed only after every check has passed.
        std::printf("被解析的数据：%s\n", platform::gbk_for_stream(stdout, text.data()).c_str());
        return KZR_PORTAL_OK;
    }

    // 0 when the list is not an array, so the callers' loops run no iterations.
    size_t count() const { return json_array_length(m_list); }
    json_object* element(size_t index) const { return json_array_item(m_list, index); }

private:
    std::unique_ptr<JsonTree> m_tree;
    json_object* m_list = nullptr;
};

}  // namespace

int32_t parse_server_document(const unsigned char* stored, size_t size, kzr_kv_callback server, kzr_kv_callback address,
                              void* context, int32_t* err)
{
    StoredDocument document;
    // The caller name only labels the inflate diagnostic.
    const int32_t status = document.open(stored, size, "get_data_from_file", "server", err);
    if (status != KZR_PORTAL_OK)
        return status;
    ServerValues server_values;
    AddressValues address_values;
    for (size_t i = 0; i < document.count(); ++i) {
        json_object* element = document.element(i);
        // Reset for each server, so a server without addresses, or whose callbacks leave the slot
        // alone, passes 0.
        int32_t server_ip = 0;
        // A missing "serverip" has length 0, so no address callback runs for that server.
        json_object* addresses = json_member(element, "serverip");
        for (size_t a = 0, total = json_array_length(addresses); a < total; ++a)
            report_address(json_array_item(addresses, a), address_values, address, &server_ip);
        // Called after the addresses so the server callback sees what they left in `server_ip`.
        report_server(element, server_values, server_ip, server, context);
    }
    return KZR_PORTAL_OK;
}

int32_t parse_servertype_document(const unsigned char* stored, size_t size, void* context, kzr_kv_callback type,
                                  int32_t* err)
{
    StoredDocument document;
    const int32_t status = document.open(stored, size, "get_servertype_from_file", "serverType", err);
    if (status != KZR_PORTAL_OK)
        return status;
    for (size_t i = 0; i < document.count(); ++i)
        report_type(document.element(i), type, context);
    return KZR_PORTAL_OK;
}
