// The stored server list and server-type catalogue, handed to the caller's
// callbacks one element at a time.
#pragma once

#include "kzr_portal.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kDocumentLimit = 30720;

// `stored` is the raw reply as it was stored: a zlib stream of the JSON document.
int32_t parse_server_document(const unsigned char* stored, size_t size, kzr_kv_callback server, kzr_kv_callback address,
                              void* context, int32_t* err);
int32_t parse_servertype_document(const unsigned char* stored, size_t size, void* context, kzr_kv_callback type,
                                  int32_t* err);
