// The small pieces of access state: devices.json, networks.json and certificate.json in
// the support folder, and the meeting app's token in the key store (with a teams.json
// file still read when the store holds none). Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pairing/Pairing.hpp"
#include "platform/runtime/Paths.hpp"

namespace panelwick {

class KeyStore;

class AccessStore {
public:
    // Where the token lies in the key store.
    static constexpr std::string_view tokenService = "com.pellamor.panelwick.teams";
    static constexpr std::string_view tokenAccount = "token";

    // The support folder's files; nothing is created until something is written.
    AccessStore(const Paths& paths, KeyStore& keys);

    const std::string& folder() const { return folder_; }
    std::string path(std::string_view fileName) const { return folder_ + "/" + std::string(fileName); }
    std::string devicesPath() const { return path("devices.json"); }

    // Problems with devices.json, worded for the agent log; does nothing until set.
    std::function<void(const std::string&)> onProblem;

    // The paired devices in file order; none, silently, without a file. A file that cannot
    // be read or decoded is reported, moved aside (so no later save can overwrite it) and
    // gives none. A file where only some entries do not read gives the others: it is moved
    // aside as it was, they are written back, and one report says so.
    std::vector<Device> loadDevices() const;
    // Writes devices.json atomically with mode 0600, making the folder first. A failure is
    // reported and answered false; the file then stays as it was.
    bool saveDevices(const std::vector<Device>& devices) const;

    // The token from the key store; else the "token" text of teams.json, read only when
    // the file is the user's own and no one else may read or write it. Never reported.
    std::optional<std::string> loadTeamsToken();
    // Replaces the token in the key store; a failure is ignored.
    void saveTeamsToken(std::string_view token);

    // Writes JSON to a file of the folder atomically with mode 0600; failures are silent.
    void save(std::string_view json, std::string_view fileName);
    // A file of the folder; none when it cannot be read.
    std::optional<std::string> read(std::string_view fileName) const;

private:
    void problem(const std::string& text) const {
        if (onProblem) onProblem(text);
    }
    // Renames an unreadable devices.json to a free "devices.json.unreadable[-<n>]".


    std::string folder_;
    KeyStore& keys_;
    // devices.json could be neither read nor moved aside: it is never overwritten.
    mutable bool keepDevicesFile_ = false;
};

}  // namespace panelwick
