// Reading replies: a JSON tree that releases itself, keys that read as 0 or
// an empty text when missing, and texts cut to the caller's buffers.
#pragma once

#include "portal_libraries.h"

#include <cstddef>
#include <cstdint>

class JsonTree {
public:
    // Parses `text`; root() is null when the JSON reader is missing or the text is not JSON.
    explicit JsonTree(const char* text);
    ~JsonTree();
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;

    json_object* root() const { return m_root; }

private:
    json_object* m_root = nullptr;
};

// The member `key` of `object`, or nullptr.
json_object* json_member(json_object* object, const char* key);

int32_t json_int(json_object* value);
double json_double(json_object* value);
bool json_bool(json_object* value);
// nullptr when `value` is missing.
const char* json_text(json_object* value);
size_t json_array_length(json_object* value);
json_object* json_array_item(json_object* value, size_t index);

// Copies `text` (missing: empty) into `out` of `size` bytes, always terminated.
// A cut never splits a two-byte GBK character.
void copy_text(char* out, size_t size, const char* text);
