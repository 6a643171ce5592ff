// The program's own request client: an HTTP client with its host, and the
// POST that carries a compressed form and brings back the inflated reply.
#pragma once

#include <memory>
#include <string>

class HttpClient;

struct Tproto_http {
    std::unique_ptr<HttpClient> http;
    std::string host;  // at most 255 characters
    ~Tproto_http();
};

// Shared by the user-interface thread; a worker thread uses a clone of its own.
extern Tproto_http* g_proto_http_obj_login;

// Creates an object whose client has 5000 ms connect and read time-outs.
bool proto_http_new(Tproto_http*& object);
void proto_http_free(Tproto_http*& object);
// A new object with its own client and the source's host; nullptr when the
// source is missing or the client cannot be made.
Tproto_http* proto_http_clone(const Tproto_http* source);

// The address of `resource` ("kzr_validate/server", "game_data/server") for
// the object. An object without a host addresses the session's validation
// server (loginServer).
std::string service_url(const Tproto_http& object, const std::string& resource);

// Posts the compressed `request` to `url` and leaves the inflated reply in
// `reply`. Every call runs with 5000 ms to connect and 10000 ms to read.
// False when the connection or the HTTP exchange fails; `error` says why.
bool http_post(HttpClient& client, const std::string& url, const std::string& request, std::string& reply,
               std::string& error);

// Sets the client's time-outs in milliseconds.
void set_timeouts(HttpClient& client, long connect_ms, long read_ms);
