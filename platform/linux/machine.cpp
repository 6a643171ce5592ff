/*
 * Reads hardware identifiers from sysfs: the serial of the first physical disk and the address of
 * the first network interface that has a device link. Entries are sorted by path so that the same
 * disk is chosen on every run, and interfaces are then ordered by kernel index. Both functions
 * return empty text when nothing fits.
 */
#include "platform/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string first_line(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened gives empty text.
    std::getline(in, line);
    return line;
}

// Block devices backed by hardware have a device link; loop, RAM and mapper devices do not.
bool is_physical_disk(const fs::path& block)
{
    const std::string name = block.filename().string();
    // A name check only, so "nvme0n1" passes and "loop0" is skipped.
    for (const char* virtual_prefix : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
        if (name.starts_with(virtual_prefix))
            return false;
    return fs::exists(block / "device");
}

std::vector<fs::path> sorted_entries(const char* folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    // With an error code, an unreadable folder gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, error))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

std::string first_disk_serial()
{
    for (const fs::path& block : sorted_entries("/sys/block")) {
        if (!is_physical_disk(block))
            continue;
        // SCSI, SATA and NVMe disks report it on the device, virtio disks on the block device.
        for (const fs::path& source : {block / "device" / "serial", block / "serial"})
            if (fs::exists(source))
                return first_line(source);
        // Only the first physical disk counts; if it has no serial file, the result is empty and
        // later disks are not tried.
        return {};
    }
    return {};
}

std::string first_hardware_address()
{
    std::vector<std::pair<int, fs::path>> interfaces;
    for (const fs::path& interface : sorted_entries("/sys/class/net"))
        if (fs::exists(interface / "device"))
            interfaces.emplace_back(std::atoi(first_line(interface / "ifindex").c_str()), interface);
    std::sort(interfaces.begin(), interfaces.end());
    for (const auto& [index, interface] : interfaces) {
        std::string address = first_line(interface / "address");
        // Seventeen characters hold six two-digit groups with colons; an all-zero address is
        // skipped.
        if (address.size() != 17 || address == "00:00:00:00:00:00")
            continue;
        for (char& c : address)
            c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return address;
    }
    return {};
}

}  // namespace platform
