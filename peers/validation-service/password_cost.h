// The cost of the service's password hashes: Argon2id at 19 MiB, 2 passes,
// 1 lane. The service hashes with it, and the load benchmark measures the same
// work alone as its floor.
#pragma once

#include <cstddef>

inline constexpr unsigned long long kHashPasses = 2;
inline constexpr size_t kHashMemory = 19 * 1024 * 1024;
