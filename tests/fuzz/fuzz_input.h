// Fuzz inputs reach the parsers as zlib streams. An input that starts with 'J'
// is plain JSON that the harness compresses first, so the fuzzer explores the
// JSON readers as well as the inflate step.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string fuzz_stream(const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] != 'J')
        return std::string(reinterpret_cast<const char*>(data), size);
    uLongf length = compressBound(static_cast<uLong>(size - 1));
    std::string stream(length, '\0');
    compress(reinterpret_cast<Bytef*>(stream.data()), &length, data + 1, static_cast<uLong>(size - 1));
    stream.resize(length);
    return stream;
}
