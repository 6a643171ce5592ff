/*
 * Reports the running kernel's release as major * 100 + minor, or 0 when uname fails or the
 * release cannot be read.
 */
#include "system_internal.h"

#include <sys/utsname.h>

extern "C" int get_os_version(void)
{
    utsname system{};
    if (uname(&system) != 0) {
        system_say("Error: Failed to read the kernel version, in get_os_version()");
        return 0;
    }
    return system_version_from_release(system.release);
}
