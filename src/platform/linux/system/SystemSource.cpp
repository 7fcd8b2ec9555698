/*
 * Reads the kernel's and the system's own text files, and measures the volume that holds the home
 * folder. The texts are handed on unparsed, and each call reads again, as nothing is cached. The
 * roots of the file trees come in through the constructor. A single file that cannot be read gives
 * nullopt.
 */
#include "platform/system/SystemSource.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

class LinuxSystemSource final : public SystemSource {
public:
    LinuxSystemSource(std::string home, std::string proc, std::string sys, std::string etc)
        : home_(std::move(home)), proc_(std::move(proc)), sys_(std::move(sys)), etc_(std::move(etc)) {}

    std::optional<std::string> cpuTimes() override { return read(proc_ + "/stat"); }
    std::optional<std::string> memoryInfo() override { return read(proc_ + "/meminfo"); }
    std::optional<std::string> interfaceCounters() override { return read(proc_ + "/net/dev"); }
    std::optional<std::string> uptime() override { return read(proc_ + "/uptime"); }

    std::vector<std::string> physicalInterfaces() override {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error code given, a folder that cannot be opened yields an empty range, so the
        // list comes back empty.
        for (const auto& entry : std::filesystem::directory_iterator(sys_ + "/class/net", ec)) {
            std::error_code linkError;
            // In sysfs an interface backed by hardware has a `device` entry; loopback and bridges
            // have none.
            if (std::filesystem::exists(entry.path() / "device", linkError))
                names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified; sorting keeps the answer the same from call to call.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<Volume> homeVolume() override {
        struct statvfs st {};
        if (::statvfs(home_.c_str(), &st) != 0) return std::nullopt;
        // Block counts are in units of f_frsize; f_bsize stands in when that is zero. For example,
        // 1,000 blocks of 4,096 are 4,096,000 bytes.
        const auto unit = static_cast<std::int64_t>(st.f_frsize ? st.f_frsize : st.f_bsize);
        // f_bavail leaves out the blocks reserved for root, so `available` can be less than what
        // is free.
        return Volume{.total = static_cast<std::int64_t>(st.f_blocks) * unit,
                      .available = static_cast<std::int64_t>(st.f_bavail) * unit};
    }

    std::vector<std::string> powerSupplies() override {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(sys_ + "/class/power_supply", ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> texts;
        // A supply whose uevent cannot be read is left out, so there can be fewer texts than
        // names.
        for (const auto& name : names)
            if (auto text = read(sys_ + "/class/power_supply/" + name + "/uevent")) texts.push_back(std::move(*text));
        return texts;
    }

    std::optional<std::string> osRelease() override {
        if (auto text = read(etc_ + "etc/os-release")) return text;
        return read(etc_ + "usr/lib/os-release");
    }

private:
    static std::optional<std::string> read(const std::string& path) {
        auto result = files::readFile(path, {.limit = 1 << 20});
        if (!result.ok()) return std::nullopt;
        // The explicit move is needed: a member of a local is not moved from on its own when
        // returned.
        return std::move(result.data);
    }

    std::string home_, proc_, sys_, etc_;
};

}  // namespace

std::unique_ptr<SystemSource> makeLinuxSystemSource(std::string home, std::string procRoot, std::string sysRoot,
                                                    std::string etcRoot) {
    // osRelease() appends "etc/os-release" and "usr/lib/os-release" directly, so the root must end
    // in a slash: "/" stays, "/tmp/root" becomes "/tmp/root/".
    if (!etcRoot.ends_with('/')) etcRoot += '/';
    return std::make_unique<LinuxSystemSource>(std::move(home), std::move(procRoot), std::move(sysRoot),
                                               std::move(etcRoot));
}

}  // namespace panelwick
