// Where the system figures come from: the kernel's counters, the home folder's volume, the
// power supplies and the system's name. Each read is of a small kernel or /etc file, quick
// enough for the main thread; readers of their text are in Core (SystemFiles).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

class SystemSource {
public:
    struct Volume {
        std::int64_t total = 0;      // bytes
        std::int64_t available = 0;  // bytes the user may still write
        bool operator==(const Volume&) const = default;
    };

    virtual ~SystemSource() = default;
    // The text of /proc/stat, /proc/meminfo, /proc/net/dev and /proc/uptime; none when unreadable.
    virtual std::optional<std::string> cpuTimes() = 0;
    virtual std::optional<std::string> memoryInfo() = 0;
    virtual std::optional<std::string> interfaceCounters() = 0;
    virtual std::optional<std::string> uptime() = 0;
    // Names of the network interfaces linked to a device (physical ones).
    virtual std::vector<std::string> physicalInterfaces() = 0;
    // The capacity of the home folder's volume; none when it cannot be read. May be slow on a
    // network home: the caller reads it at most once a minute.
    virtual std::optional<Volume> homeVolume() = 0;
    // The uevent text of every power supply, in name order.
    virtual std::vector<std::string> powerSupplies() = 0;
    // The text of /etc/os-release (or /usr/lib/os-release); none when neither can be read.
    virtual std::optional<std::string> osRelease() = 0;
};

// The roots stand for "/", "/proc" and "/sys" in tests.
std::unique_ptr<SystemSource> makeLinuxSystemSource(std::string home, std::string procRoot = "/proc",
                                                    std::string sysRoot = "/sys", std::string etcRoot = "/");

}  // namespace panelwick
