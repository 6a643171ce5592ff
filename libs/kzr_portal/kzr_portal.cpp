// The nine exports: requests that read their replies into the caller's
// records, the raw store of server lists, and the stored-list parsers.
#include "kzr_portal.h"

#include "portal_documents.h"
#include "portal_exchange.h"
#include "portal_libraries.h"
#include "portal_replies.h"

#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace {

// Cap on the compressed buffer; a body whose compressed form needs more room fails with
// KZR_PORTAL_COMPRESS.
constexpr unsigned long kCompressLimit = 10240;

int32_t compress_body(const PortalRequest& request, std::string& compressed, const char* caller)
{
    const PortalZlib* zlib = portal_zlib();
    // The buffer gets the body length plus 13, capped: a 100-byte body gets 113 bytes and a
    // 20000-byte body gets 10240. zlib's compress reports an error when the output does not fit.
    unsigned long size = std::min<unsigned long>(static_cast<unsigned long>(request.length) + 13, kCompressLimit);
    compressed.assign(size, '\0');
    // A missing zlib library counts as a compression failure too.
    if (!zlib
        || zlib->compress(reinterpret_cast<unsigned char*>(compressed.data()), &size,
                          reinterpret_cast<const unsigned char*>(request.body), static_cast<unsigned long>(request.length))
            != 0) {
        std::printf("Error: Failed to call compress, in %s()\n", caller);
        return KZR_PORTAL_COMPRESS;
    }
    // compress leaves the compressed length in `size`, so the string is cut to exactly the bytes
    // to send.
    compressed.resize(size);
    return KZR_PORTAL_OK;
}

// Compresses the body, exchanges it and leaves the raw reply in `raw`.
int32_t send_request(const PortalRequest& request, std::string& raw, const char* caller)
{
    std::string compressed;
    const int32_t status = compress_body(request, compressed, caller);
    // The exchange runs only after compression succeeded; otherwise the compression code is
    // returned and `raw` is untouched.
    return status != KZR_PORTAL_OK ? status : get_respond_data_bag(request, compressed, raw);
}

// Replaces `file_name` with `data` only once all of it is written.
int32_t store_file(const char* file_name, const std::string& data)
{
    // The messages name http_access_protocol2, the only caller.
    switch (platform::replace_file(file_name, data, 0644)) {
    case platform::ReplaceResult::done: break;
    case platform::ReplaceResult::not_created:
        std::printf("Error: Failed to create the file, in http_access_protocol2()\n");
        return KZR_PORTAL_FILE_CREATE;
    case platform::ReplaceResult::not_written:
        std::printf("Error: Failed to write the file, in http_access_protocol2()\n");
        return KZR_PORTAL_FILE_WRITE;
    }
    return KZR_PORTAL_OK;
}

// Reads a stored list whole. Stored lists are replies, so no larger than a reply.
int32_t read_stored(const char* file_name, const char* caller, std::string& stored)
{
    // Opening at the end lets tellg give the file size directly.
    std::ifstream in(file_name, std::ios::binary | std::ios::ate);
    if (!in) {
        std::printf("Error: Failed to open the file, in %s()\n", caller);
        return KZR_PORTAL_FILE_OPEN;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        std::printf("Error: Failed to get the file size, in %s()\n", caller);
        return KZR_PORTAL_FILE_SIZE;
    }
    stored.resize(static_cast<size_t>(size));
    in.seekg(0);
    // A file above kReplyLimit is refused as a read failure without being read; an empty file
    // reads as an empty text and goes on to the parser.
    if (static_cast<size_t>(size) > kReplyLimit || !in.read(stored.data(), size)) {
        std::printf("Error: Failed to read the file, in %s()\n", caller);
        return KZR_PORTAL_FILE_READ;
    }
    return KZR_PORTAL_OK;
}

// Sends the request of a reply export: `read` turns the raw reply into the caller's record.
template <class Read>
int32_t request_reply(const PortalRequest& request, int32_t send_failure, Read read)
{
    std::string raw;
    const int32_t status = send_request(request, raw, "http_access_protocol1");
    if (status != KZR_PORTAL_OK)
        return send_failure ? send_failure : status;
    // `read` runs only after a successful exchange, and its result is the export's result.
    return read(raw);
}

int32_t param_error(const char* name)
{
    std::printf("ERROR: PARAM, in %s()\n", name);
    return KZR_PORTAL_PARAM;
}

// The view is valid only while `text` lives and is unchanged.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

extern "C" {

// Inflates the reply into the caller's buffer of `*reply_size` bytes; `*reply_size` becomes the
// inflated length only on success and otherwise keeps the capacity given.
int32_t http_access_protocol1(const char* host, const char* path, int32_t port, const char* tag, const char* body,
                              int32_t length, char* reply, int32_t* reply_size)
{
    const PortalRequest request{host, path, port, tag, body, length};
    // The capacity must be positive, since it is the room inflate_reply may fill.
    if (!request_complete(request) || !reply || !reply_size || *reply_size <= 0)
        return param_error("http_access_protocol1");
    std::string raw;
    int32_t status = send_request(request, raw, "http_access_protocol1");
    unsigned long length_out = 0;
    if (status == KZR_PORTAL_OK)
        status = inflate_reply(raw, reply, static_cast<unsigned long>(*reply_size), length_out);
    if (status == KZR_PORTAL_OK)
        *reply_size = static_cast<int32_t>(length_out);
    return status;
}

int32_t http_access_protocol2(const char* host, const char* path, int32_t port, const char* tag, const char* body,
                              int32_t length, const char* file_name)
{
    const PortalRequest request{host, path, port, tag, body, length};
    if (!request_complete(request) || !file_name)
        return param_error("http_access_protocol2");
    std::string raw;
    const int32_t status = send_request(request, raw, "http_access_protoco2");
    if (status != KZR_PORTAL_OK)
        return status;
    // An empty reply is refused, so an existing file is never replaced by nothing.
    if (raw.empty())
        return param_error("http_access_protocol2");
    return store_file(file_name, raw);
}

int32_t get_verification_from_service(const char* host, const char* path, int32_t port, const char* tag,
                                      const char* body, int32_t length, Tlogin_reply* reply)
{
    const PortalRequest request{host, path, port, tag, body, length};
    // All four text buffers must be given before any request is sent.
    if (!request_complete(request) || !reply || !reply->ut || !reply->msg || !reply->ed || !reply->endBind)
        return param_error("get_verification_from_service");
    // Any send failure is reported as KZR_PORTAL_REQUEST_FAILED; the record is read only from a
    // raw reply.
    return request_reply(request, KZR_PORTAL_REQUEST_FAILED, [&](const std::string& raw) { return read_login_reply(raw, reply); });
}

int32_t get_local_ip_from_service(const char* host, const char* path, int32_t port, const char* tag, const char* body,
                                  int32_t length, char* ip)
{
    const PortalRequest request{host, path, port, tag, body, length};
    if (!request_complete(request) || !ip)
        return param_error("get_local_ip_from_service");
    // A send failure keeps its own code here.
    return request_reply(request, 0, [&](const std::string& raw) { return read_local_ip_reply(raw, ip); });
}

int32_t get_loginvpn_from_service(const char* host, const char* path, int32_t port, const char* tag, const char* body,
                                  int32_t length, int32_t* result, char* msg)
{
    const PortalRequest request{host, path, port, tag, body, length};
    if (!request_complete(request) || !result || !msg)
        return param_error("get_loginvpn_from_service");
    // Here every send failure, including a failed exchange, is reported as KZR_PORTAL_COMPRESS.
    return request_reply(request, KZR_PORTAL_COMPRESS,
                         [&](const std::string& raw) { return read_loginvpn_reply(raw, result, msg); });
}

int32_t get_kzr_client_title_from_service(const char* host, const char* path, int32_t port, const char* tag,
                                          const char* body, int32_t length, Ttitle_reply* reply)
{
    const PortalRequest request{host, path, port, tag, body, length};
    // The three text buffers must all be given.
    if (!request_complete(request) || !reply || !reply->title || !reply->url || !reply->msg)
        return param_error("get_kzr_client_title_from_service");
    return request_reply(request, 0, [&](const std::string& raw) { return read_title_reply(raw, reply); });
}

int32_t get_services_type(const char* host, const char* path, int32_t port, const char* tag, const char* body,
                          int32_t length, Tservice_type* types, int32_t capacity)
{
    const PortalRequest request{host, path, port, tag, body, length};
    // A capacity of 0 is allowed; only a negative one is refused.
    if (!request_complete(request) || !types || capacity < 0)
        return param_error("get_services_type");
    // Send failures map to KZR_PORTAL_REQUEST_FAILED, as for the login request.
    return request_reply(request, KZR_PORTAL_REQUEST_FAILED,
                         [&](const std::string& raw) { return read_services_type_reply(raw, types, capacity); });
}

int32_t get_data_from_file(const char* file_name, kzr_kv_callback server, kzr_kv_callback address, void* context,
                           int32_t* err)
{
    // `context` is not checked, so it may be null.
    if (!file_name || !server || !address || !err) {
        std::printf("Error: PARAM, in get_data_from_file()\n");
        return KZR_PORTAL_PARAM;
    }
    std::string stored;
    const int32_t status = read_stored(file_name, "get_data_from_file", stored);
    // The parser gets the whole stored file as bytes; a read failure returns its file code and no
    // callback runs.
    return status != KZR_PORTAL_OK ? status : parse_server_document(bytes(stored), stored.size(), server, address, context, err);
}

int32_t get_servertype_from_file(const char* file_name, void* context, kzr_kv_callback type, int32_t* err)
{
    if (!file_name || !type || !err) {
        std::printf("Error: PARAM, in get_servertype_from_file()\n");
        return KZR_PORTAL_PARAM;
    }
    std::string stored;
    const int32_t status = read_stored(file_name, "get_servertype_from_file", stored);
    // Same path as get_data_from_file, with the catalogue parser and a single callback.
    return status != KZR_PORTAL_OK ? status : parse_servertype_document(bytes(stored), stored.size(), context, type, err);
}

}  // extern "C"
