/*
 * Keeps the paired devices in one file that is read and written whole, and turns each file or
 * decoding failure into a message for the problem callback, so callers get no error back.
 */
#include "agent/AccessStore.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/Files.hpp"

namespace panelwick {

AccessStore::AccessStore(const Paths& paths) : folder_(paths.supportFolder()) {}

std::vector<Device> AccessStore::loadDevices() const {
    const auto path = devicesPath();
    struct stat st {};
    // lstat looks at a link itself, so a link to nowhere is not taken for a missing file: it goes
    // on to the read, whose failure is reported.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    const auto bytes = files::read(path);
    if (!bytes) {
        problem("Paired devices could not be read from " + path + ": " + std::strerror(errno));
        return {};
    }
    std::string error;
    auto devices = DeviceFile::decode(*bytes, &error);
    if (!devices) {
        problem("Paired devices could not be read from " + path + ": " + error);
        return {};
    }
    return std::move(*devices);
}

void AccessStore::saveDevices(const std::vector<Device>& devices) const {
    const auto path = devicesPath();
    if (!files::makeFolders(folder_, 0700)) {
        problem("Paired devices could not be saved to " + path + ": " + std::strerror(errno));
        return;
    }
    if (auto error = files::writeAtomically(path, DeviceFile::encode(devices), 0600))
        problem("Paired devices could not be saved to " + path + ": " + *error);
}

}  // namespace panelwick
