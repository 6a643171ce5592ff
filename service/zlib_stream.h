// Whole-body zlib compression (RFC 1950, default level) of requests and replies.
#pragma once

#include <string>

// Deflates `source` into `target`; an empty source writes nothing. A failure
// is logged and leaves `target` as far as it was written.
void CompressionStream(const std::string& source, std::string& target);

// Inflates `source` into `target`; an empty source writes nothing. A failure
// (a reply that is not a zlib stream, or one that inflates beyond any sane
// reply) is logged and leaves `target` empty.
void UnCompressionStream(const std::string& source, std::string& target);
