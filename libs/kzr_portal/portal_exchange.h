// One HTTP exchange with a validation server.
#pragma once

#include <cstdint>
#include <string>

struct PortalRequest {
    const char* host;
    const char* path;
    int32_t port;
    const char* tag;
    const char* body;
    int32_t length;
};

inline constexpr size_t kReplyLimit = 1048576;

// True when no parameter is missing.
bool request_complete(const PortalRequest& request);

// Posts `compressed` to the request's host and reads the whole raw reply.
// Returns 0 or the status code of the failing step.
int32_t get_respond_data_bag(const PortalRequest& request, const std::string& compressed, std::string& reply);
