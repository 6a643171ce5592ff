/*
 * Posts an already compressed body to a validation server over plain HTTP/1.1 with libcurl and
 * collects the raw reply into the caller's string, capped at kReplyLimit. The URL is assembled
 * part by part with the CURLU API. The header list clears curl's default Content-Type and Expect
 * headers. Each setup or transfer failure maps to a KZR_PORTAL status code with a one-line
 * diagnostic. The easy handle, URL and header list are held by unique_ptrs with CurlDeleter, so
 * every early return releases them.
 */
#include "portal_exchange.h"

#include "kzr_portal.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Connecting may take 5 seconds; CURLOPT_TIMEOUT bounds the whole exchange, connect included, at
// 30.
constexpr long kConnectTimeoutSeconds = 5;
constexpr long kExchangeTimeoutSeconds = 30;
constexpr const char* kAccept =
    "Accept: application/x-shockwave-flash, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/xaml+xml, "
    "application/x-ms-xbap, application/x-ms-application, */*, text/html";

// Prints the label and passes the code through, so callers can write `return fail(...)`.
int32_t fail(int32_t code, const char* call)
{
    std::printf("Error: Failed to call %s, in get_respond_data_bag()\n", call);
    return code;
}

struct ReplySink {
    std::string* reply;
    // curl reports a transfer stopped by the callback as a write error, so this flag is what tells
    // an oversized reply apart.
    bool too_large = false;
};

// Appends each piece until the reply ends; over the limit the transfer stops.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<ReplySink*>(user);
    const size_t bytes = size * count;
    // With 1048000 bytes held, a 1000-byte piece makes 1049000, which exceeds 1048576, so 0 is
    // returned and curl aborts; exactly 1048576 bytes is still accepted.
    if (sink->reply->size() + bytes > kReplyLimit) {
        sink->too_large = true;
        return 0;
    }
    sink->reply->append(data, bytes);
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The address from its parts, so a host or path cannot smuggle in another URL.
std::unique_ptr<CURLU, CurlDeleter> request_url(const PortalRequest& request)
{
    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    // Both "a/b" and "/a/b" become "/a/b"; CURLU_URLENCODE percent-encodes what the path part may
    // not hold.
    const std::string path = std::string("/") + (request.path[0] == '/' ? request.path + 1 : request.path);
    // Only the low 16 bits count: 65616 becomes 80, and -1 becomes 65535.
    const std::string port = std::to_string(request.port & 0xFFFF);
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, request.host, 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        return nullptr;
    return url;
}

int32_t transfer_failure(CURL* curl, CURLcode result, const ReplySink& sink)
{
    // Checked first because the size abort arrives as an ordinary transfer error.
    if (sink.too_large) {
        std::printf("Error: The respond data is too large, in get_respond_data_bag()\n");
        return KZR_PORTAL_TOO_LARGE;
    }
    curl_off_t connect_time = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
    // A connect time of 0 means no connection was made, so any failure then counts as a connect
    // failure.
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT || connect_time == 0)
        return fail(KZR_PORTAL_CONNECT, "InternetConnectA");
    if (result == CURLE_SEND_ERROR)
        return fail(KZR_PORTAL_SEND, "HttpSendRequestA");
    return fail(KZR_PORTAL_READ, "InternetReadFile");
}

}  // namespace

bool request_complete(const PortalRequest& request)
{
    // Only presence is checked; a length of 0 passes.
    return request.host && request.path && request.tag && request.body && request.length >= 0;
}

int32_t get_respond_data_bag(const PortalRequest& request, const std::string& compressed, std::string& reply)
{
    if (!request_complete(request)) {
        std::printf("Error: PARAM, in get_respond_data_bag()\n");
        return KZR_PORTAL_PARAM;
    }
    // Only the first 4 characters are compared, so "APP1x" passes and a shorter tag fails.
    if (std::strncmp(request.tag, "APP1", 4) != 0) {
        std::printf("Error: The protocol is not exist, in get_respond_data_bag()\n");
        return KZR_PORTAL_NOT_JSON;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail(KZR_PORTAL_SESSION, "InternetOpenA");
    const auto url = request_url(request);
    if (!url)
        return fail(KZR_PORTAL_CONNECT, "InternetConnectA");

    // Each append returns the list head or null, so a failed append leaves `headers` null and the
    // check below catches it.
    std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, kAccept));
    // The body goes out exactly as given: no form content type, no 100-continue.
    headers.reset(curl_slist_append(headers.release(), "Content-Type:"));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    if (!headers)
        return fail(KZR_PORTAL_ADD_HEADERS, "HttpAddRequestHeadersA");

    ReplySink sink{&reply};
    CURL* handle = curl.get();
    const bool ready = curl_easy_setopt(handle, CURLOPT_CURLU, url.get()) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, compressed.data()) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(compressed.size())) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_TIMEOUT, kExchangeTimeoutSeconds) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    if (!ready)
        return fail(KZR_PORTAL_OPEN_REQUEST, "HttpOpenRequestA");

    // Cleared only now, so a failed setup leaves the caller's string untouched; a failed transfer
    // may leave part of a reply in it.
    reply.clear();
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK)
        return transfer_failure(handle, result, sink);
    return KZR_PORTAL_OK;
}
