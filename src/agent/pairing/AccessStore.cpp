/*
 * Loads and saves the paired devices, the meeting app's token and small JSON files of the support
 * folder. loadDevices() sorts out a damaged devices.json and can set keepDevicesFile_, after which
 * saveDevices() refuses to write, so loading belongs before the first save. The token is looked
 * for in the key store and then in teams.json, but written to the key store alone. Files are
 * written atomically with mode 0600.
 */
#include "agent/pairing/AccessStore.hpp"

#include <cerrno>
#include <cstring>

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"
#include "platform/common/Files.hpp"
#include "platform/pairing/KeyStore.hpp"

namespace panelwick {

namespace {

constexpr std::size_t maxTeamsFile = 1 << 16;
// 1,048,576 bytes; the EFBIG text in loadDevices() names this limit in words, so the two change
// together.
constexpr std::size_t maxDevicesFile = 1 << 20;
constexpr std::size_t maxDevices = 1000;

std::string systemError(int error) { return std::strerror(error); }

// teams.json, when it is a regular file of ours that no one else may read or write.
std::optional<std::string> readPrivateFile(const std::string& path) {
    auto result = files::readFile(path, {.limit = maxTeamsFile, .noSymlink = true, .regularOnly = true, .ownerOnly = true});
    if (!result.ok()) return std::nullopt;
    return std::move(result.data);
}

}  // namespace

AccessStore::AccessStore(const Paths& paths, KeyStore& keys) : folder_(paths.supportFolder()), keys_(keys) {}

std::vector<Device> AccessStore::loadDevices() const {
    const std::string file = devicesPath();
    // Only a missing file counts as no devices yet; with another error the read below is still
    // tried, and its failure is reported.
    if (files::linkStatus(file).error == ENOENT) return {};

    std::string error;
    std::optional<DeviceFile::Entries> entries;
    // A file of thousands of devices is no one's pairing history; reading it whole would
    // stall the start.
    auto read = files::readFile(file, {.limit = maxDevicesFile});
    if (read.ok()) {
        entries = DeviceFile::decodeEntries(read.data, &error);
        // Not one entry read: the file is set aside whole, as one that is no list at all.
        if (entries && entries->devices.empty() && !entries->unreadable.empty()) {
            // With three entries and none readable, the first one's error speaks for the file and
            // nothing is written back. An empty list has no unreadable entries and does not come
            // here.
            error = entries->unreadable.front();
            entries.reset();
        }
    } else if (read.error == EFBIG) {
        error = "it is larger than 1 MiB, more than any list of paired devices";
    } else {
        error = systemError(read.error);
    }
    if (entries && entries->devices.size() > maxDevices) {
        // Reported before resize(), while the full count is still known.
        this->problem("Paired devices: " + file + " lists " + std::to_string(entries->devices.size()) +
                      "; only the first " + std::to_string(maxDevices) + " are kept");
        entries->devices.resize(maxDevices);
    }
    // Past this line something is wrong: entries is set when some entries did not read, and empty
    // when the whole file failed.
    if (entries && entries->unreadable.empty()) return std::move(entries->devices);

    std::string problem;
    if (entries) {
        // Only the entries that do not read are given up; the file as it was is kept aside
        // and the others are written back at once, so the next start still finds them.
        const std::size_t bad = entries->unreadable.size();
        // With two bad entries and three good ones this says "2 entries", "are set aside" and "the
        // other 3 are kept"; only the first error is quoted.
        problem = "Paired devices: " + std::to_string(bad) + (bad == 1 ? " entry" : " entries") + " of " + file +
                  " could not be read (" + entries->unreadable.front() + (bad > 1 ? ", ..." : "") + ") and " +
                  (bad == 1 ? "is" : "are") + " set aside; the other " + std::to_string(entries->devices.size()) +
                  (entries->devices.size() == 1 ? " is kept" : " are kept");
    } else {
        problem = "Paired devices could not be read from " + file + ": " + error;
    }
    // The move comes before the writing back, which uses the same path and would otherwise replace
    // the only full copy.
    if (auto kept = files::moveAside(file)) {
        problem += entries ? "; the file as it was is kept as " + *kept : "; the file is kept as " + *kept;
    } else {
        // Nothing here clears the flag again, so saving stays refused for the life of this store.
        keepDevicesFile_ = true;
        problem += "; it is left in place and will not be overwritten";
    }
    if (entries && !keepDevicesFile_) {
        if (auto failed = files::writeAtomically(file, DeviceFile::encode(entries->devices), 0600))
            problem += "; the kept ones could not be written back: " + *failed;
    }
    // The local string hides the method of the same name, hence this->.
    this->problem(problem);
    if (entries) return std::move(entries->devices);
    return {};
}

bool AccessStore::saveDevices(const std::vector<Device>& devices) const {
    const std::string file = devicesPath();
    auto fail = [&](const std::string& error) {
        problem("Paired devices could not be saved to " + file + ": " + error);
        return false;
    };
    if (keepDevicesFile_) return fail("the unreadable file there is kept for the user to look at");
    // Cleared so that an old errno is not reported as the cause; when makeFolders() fails without
    // setting one, ENOTDIR stands in.
    errno = 0;
    if (!files::makeFolders(folder_, 0700)) return fail(systemError(errno ? errno : ENOTDIR));
    if (auto error = files::writeAtomically(file, DeviceFile::encode(devices), 0600)) return fail(*error);
    return true;
}

std::optional<std::string> AccessStore::loadTeamsToken() {
    // An empty or wrongly encoded token counts as none, and the file is tried next.
    if (auto stored = keys_.password(tokenService, tokenAccount); stored && !stored->empty() && text::isValidUTF8(*stored))
        return stored;
    auto bytes = readPrivateFile(path("teams.json"));
    if (!bytes) return std::nullopt;
    auto document = json::parse(*bytes);
    if (!document || !document->is_object()) return std::nullopt;
    // One value that is no string refuses the whole file: {"token": "a", "n": 1} gives no token.
    for (const auto& [key, value] : document->items())
        if (!value.is_string()) return std::nullopt;
    return json::string(*document, "token");
}

void AccessStore::saveTeamsToken(std::string_view token) { keys_.setPassword(tokenService, tokenAccount, token); }

void AccessStore::save(std::string_view json, std::string_view fileName) {
    files::makeFolders(folder_, 0700);
    files::writeAtomically(path(fileName), std::string(json), 0600);
}

std::optional<std::string> AccessStore::read(std::string_view fileName) const { return files::read(path(fileName)); }

}  // namespace panelwick
