/*
 * Compresses and inflates whole bodies with zlib, and both directions log failures under the same
 * tag. Compression is one compress2 call into a buffer sized by compressBound. Inflation runs in
 * 4096-byte chunks into a local string, which is appended to the target only when the stream
 * reaches its end marker.
 */
#include "service/zlib_stream.h"

#include "core/kzr_log.h"

#include <zlib.h>

namespace {

constexpr size_t kReadSize = 4096;
// Once the inflated text passes 8 MiB, the loop stops with Z_MEM_ERROR.
constexpr size_t kInflatedLimit = 8 * 1024 * 1024;

}  // namespace

void CompressionStream(const std::string& source, std::string& target)
{
    if (source.empty())
        return;
    // compressBound is the worst-case size, and compress2 rewrites `size` to the real length, so
    // only that many bytes are appended.
    uLongf size = compressBound(static_cast<uLong>(source.size()));
    std::string compressed(size, '\0');
    const int result = compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                                 reinterpret_cast<const Bytef*>(source.data()), static_cast<uLong>(source.size()),
                                 Z_DEFAULT_COMPRESSION);
    if (result != Z_OK) {
        log("kzr_common_main(CompressionStream)", std::string("deflate failed: ") + zError(result));
        return;
    }
    target.append(compressed, 0, size);
}

void UnCompressionStream(const std::string& source, std::string& target)
{
    if (source.empty())
        return;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        log("kzr_common_main(UnCompressionStream)", "inflateInit failed");
        return;
    }
    // zlib's next_in is not const; inflate reads the input without writing to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    stream.avail_in = static_cast<uInt>(source.size());
    std::string inflated;
    char chunk[kReadSize];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // When all input is consumed but the chunk was not filled and no end marker came, the
        // input is cut short and is reported as a data error.
        inflated.append(chunk, sizeof chunk - stream.avail_out);
        if (inflated.size() > kInflatedLimit)
            result = Z_MEM_ERROR;
        else if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            result = Z_DATA_ERROR;  // the stream ends before its end marker
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END counts as success; on any other result the partial output is dropped and
    // `target` is untouched.
    if (result != Z_STREAM_END) {
        log("kzr_common_main(UnCompressionStream)", std::string("inflate failed: ") + zError(result));
        return;
    }
    target.append(inflated);
}
