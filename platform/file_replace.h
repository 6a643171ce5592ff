// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes all `size` bytes to `fd`, going on after interrupted or partial
// writes. False on the first real error.
bool write_all(int fd, const void* data, size_t size);

enum class ReplaceResult { done,
                           not_created,
                           not_written };

// Replaces the file at `path` with `data` in one step: the data goes to a new
// file beside it, which is renamed over the old one only once all of it is
// written. A failure leaves the old file as it was. `mode` gives the new
// file's permission bits; without it an existing file keeps its own, and a
// new one is readable by its owner only. `not_created`: the new file could
// not be made; `not_written`: it could not be filled or put in place.
ReplaceResult replace_file(const std::string& path, std::string_view data, std::optional<unsigned> mode = std::nullopt);

}  // namespace platform
