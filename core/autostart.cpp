/*
 * Each function binds its kzr_system export through BOUND_EXPORT on every call and calls it only
 * when bound. Without the export, set_autostart gives kAutostartUnavailable, remove_autostart does
 * nothing, and autostart_present is false.
 */
#include "core/autostart.h"

#include "core/library_units.h"
#include "libs/kzr_system/kzr_system.h"
#include "platform/gbk.h"
#include "platform/text.h"

#include <climits>

int set_autostart(const std::string& program)
{
    const std::string path = platform::trimmed(program);
    if (path.empty())
        return 1;
    auto* write = BOUND_EXPORT(kzr_system_library(), auto_start);
    // The library is handed the path in GBK; a path without a GBK form makes autostart
    // unavailable.
    const std::optional<std::string> ansi = platform::utf8_to_gbk(path);
    // The length is passed as an int, so a longer text cannot be handed over.
    if (!write || !ansi || ansi->size() > INT_MAX)
        return kAutostartUnavailable;
    return write(ansi->c_str(), static_cast<int>(ansi->size()));
}

void remove_autostart()
{
    if (auto* remove = BOUND_EXPORT(kzr_system_library(), delete_auto_start))
        remove();
}

bool autostart_present()
{
    auto* check = BOUND_EXPORT(kzr_system_library(), check_auto_start_status);
    // Any nonzero status counts as present.
    return check && check() != 0;
}
