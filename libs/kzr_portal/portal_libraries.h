// The JSON reader and zlib, bound by file name when the library is attached.
#pragma once

#include <cstddef>
#include <cstdint>

struct json_object;

struct PortalJson {
    json_object* (*tokener_parse)(const char*);
    json_object* (*object_get)(const json_object*, const char*);
    const char* (*get_string)(json_object*);
    int32_t (*get_int)(const json_object*);
    size_t (*array_length)(const json_object*);
    void* (*get_array)(const json_object*);
    double (*get_double)(const json_object*);
    int (*get_boolean)(const json_object*);
    json_object* (*array_get_idx)(const json_object*, size_t);
    int (*put)(json_object*);
};

struct PortalZlib {
    int (*compress)(unsigned char* dest, unsigned long* dest_len, const unsigned char* source, unsigned long source_len);
    int (*uncompress)(unsigned char* dest, unsigned long* dest_len, const unsigned char* source, unsigned long source_len);
};

// nullptr when the library or one of its functions could not be bound.
const PortalJson* portal_json();
const PortalZlib* portal_zlib();
