/*
 * Null-tolerant wrappers over the dynamically bound JSON functions: a null value reads as 0,
 * false, null or length 0, so json_int(json_member(root, key)) reads a missing key as 0. JsonTree
 * owns the parsed root and releases it with put.
 */
#include "portal_json.h"

#include <cstring>

JsonTree::JsonTree(const char* text)
{
    if (const PortalJson* json = portal_json())
        m_root = json->tokener_parse(text);
}

JsonTree::~JsonTree()
{
    // m_root is non-null only when the reader was bound, so portal_json() is not null here.
    if (m_root)
        portal_json()->put(m_root);
}

json_object* json_member(json_object* object, const char* key)
{
    return object ? portal_json()->object_get(object, key) : nullptr;
}

int32_t json_int(json_object* value)
{
    return value ? portal_json()->get_int(value) : 0;
}

double json_double(json_object* value)
{
    return value ? portal_json()->get_double(value) : 0;
}

bool json_bool(json_object* value)
{
    return value && portal_json()->get_boolean(value) != 0;
}

const char* json_text(json_object* value)
{
    return value ? portal_json()->get_string(value) : nullptr;
}

size_t json_array_length(json_object* value)
{
    // A non-array value reads as length 0.
    return value && portal_json()->get_array(value) ? portal_json()->array_length(value) : 0;
}

json_object* json_array_item(json_object* value, size_t index)
{
    return portal_json()->array_get_idx(value, index);
}

void copy_text(char* out, size_t size, const char* text)
{
    if (size == 0)
        return;
    const size_t available = size - 1;
    size_t length = text ? std::strlen(text) : 0;
    // For size 5 with "abc" and then a two-byte character, 4 bytes are available: "abc" takes 3,
    // the lead byte's step of 2 would reach 5, so 3 bytes are kept.
    if (length > available) {
        // Walk whole characters so the last one kept is complete.
        size_t kept = 0;
        while (kept < available) {
            const bool lead_byte = static_cast<unsigned char>(text[kept]) >= 0x81;
            const size_t step = lead_byte && text[kept + 1] != '\0' ? 2 : 1;
            if (kept + step > available)
                break;
            kept += step;
        }
        length = kept;
    }
    if (length)
        std::memcpy(out, text, length);
    out[length] = '\0';
}
