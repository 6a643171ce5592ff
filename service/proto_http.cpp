/*
 * Posts program-side requests to the service over HTTP with libcurl. Tproto_http pairs a host with
 * an HttpClient, which owns one easy handle and its time-outs. service_url builds the address from
 * that host, or from the context's loginServer when the host is empty. http_post logs the request
 * with its password values masked, compresses the body and posts it, then decompresses and logs
 * the reply. The handle is reused from post to post and reset before each one.
 */
#include "service/proto_http.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "platform/gbk.h"
#include "service/form_text.h"
#include "service/zlib_stream.h"

#include <curl/curl.h>

Tproto_http* g_proto_http_obj_login = nullptr;

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr long kReadTimeoutMs = 10000;
constexpr long kCreatedReadTimeoutMs = 5000;
// A reply of more than 8 MiB of raw, still compressed data is refused by collect.
constexpr size_t kRawReplyLimit = 8 * 1024 * 1024;

constexpr const char* kLabel = "common.http_post";

// Texts for the log: the service's GBK as UTF-8 where it converts.
std::string readable(const std::string& gbk)
{
    return platform::gbk_to_utf8(gbk).value_or(gbk);
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* reply = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than curl offered makes curl abort the transfer with a write error, so
    // an oversized reply fails the post instead of being cut short.
    if (reply->size() + bytes > kRawReplyLimit)
        return 0;
    reply->append(data, bytes);
    return bytes;
}

}  // namespace

class HttpClient {
public:
    HttpClient()
        : m_curl(curl_easy_init())
    {
    }
    ~HttpClient()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
    }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool valid() const { return m_curl != nullptr; }
    CURL* handle() const { return m_curl; }

    long connect_ms = 0;
    long read_ms = 0;

private:
    CURL* m_curl;
};

Tproto_http::~Tproto_http() = default;

void set_timeouts(HttpClient& client, long connect_ms, long read_ms)
{
    client.connect_ms = connect_ms;
    client.read_ms = read_ms;
}

bool proto_http_new(Tproto_http*& object)
{
    object = new Tproto_http();
    object->http = std::make_unique<HttpClient>();
    // valid() tells whether curl_easy_init produced a handle; proto_http_clone checks it before
    // using the clone.
    set_timeouts(*object->http, kConnectTimeoutMs, kCreatedReadTimeoutMs);
    return true;
}

void proto_http_free(Tproto_http*& object)
{
    delete object;
    object = nullptr;
}

Tproto_http* proto_http_clone(const Tproto_http* source)
{
    if (!source)
        return nullptr;
    Tproto_http* clone = nullptr;
    proto_http_new(clone);
    if (!clone->http->valid()) {
        proto_http_free(clone);
        return nullptr;
    }
    // Only the host is copied; the clone gets a handle of its own and the time-outs set at
    // creation.
    clone->host = source->host;
    return clone;
}

std::string service_url(const Tproto_http& object, const std::string& resource)
{
    const std::string& host = object.host.empty() && g_context ? g_context->loginServer : object.host;
    return "http://" + host + "/" + resource;
}

bool http_post(HttpClient& client, const std::string& url, const std::string& request, std::string& reply,
               std::string& error)
{
    log(kLabel, "url: " + url);
    log(kLabel, "request: " + masked_form(readable(request)));
    // Every post sets a 5 s connect time-out and a 10 s read time-out, replacing the 5 s read
    // time-out set at creation.
    set_timeouts(client, kConnectTimeoutMs, kReadTimeoutMs);
    if (!client.valid()) {
        error = "no HTTP client";
        return false;
    }
    std::string body;
    // The compressed form is what goes on the wire; the log lines above show the plain text.
    CompressionStream(request, body);

    CURL* curl = client.handle();
    // Clears the options left on this reused handle by an earlier post.
    curl_easy_reset(curl);
    std::string raw;
    // A header with nothing after the colon makes curl leave out its default Content-Type.
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so `body` must stay alive until curl_easy_perform returns,
    // which it does here.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, client.connect_ms);
    // A read time-out: the exchange fails when no byte arrives for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds up to whole seconds: 10000 ms gives 10 s, and 1500 ms would give 2 s.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (client.read_ms + 999) / 1000);
    // Keeps curl from using signals for its time-outs, which matters when posts run on threads
    // other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Turns an HTTP status of 400 or above into an error instead of a reply.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &raw);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (result != CURLE_OK) {
        error = curl_easy_strerror(result);
        log(kLabel, "error: " + error);
        return false;
    }
    // The reply is cleared only after a successful transfer, so a failed post leaves the caller's
    // reply as it was.
    reply.clear();
    UnCompressionStream(raw, reply);
    log(kLabel, "response: " + readable(reply));
    return true;
}
