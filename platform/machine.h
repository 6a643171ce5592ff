// Facts about this machine that identify it to the service.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The serial number of the first physical disk as the kernel reports it,
// untrimmed; empty when it cannot be read.
std::string first_disk_serial();

// The hardware address of the first physical network interface as six
// upper-case hexadecimal pairs joined by "-"; empty when there is none.
std::string first_hardware_address();

}  // namespace platform
