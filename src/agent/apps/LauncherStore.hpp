// The launcher row as edited from a dashboard, saved on this machine.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Paths.hpp"

namespace panelwick {

class LauncherStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit LauncherStore(const Paths&, Clock now = [] { return std::chrono::system_clock::now(); });

    // "<support folder>/launcher.json".
    std::string url() const;

    struct Loaded {
        // The saved bundle identifiers (possibly none of them); none when there is
        // no usable file, and then the configured launcher applies.
        std::optional<std::vector<std::string>> bundleIDs;
        // A line for the agent log when the file was damaged.
        std::optional<std::string> note;
    };
    // A file that exists but cannot be read as a list is moved aside first, so that
    // the next save cannot overwrite what the user had.
    Loaded load() const;

    // Writes the list atomically, making the folder first. Throws std::runtime_error
    // with a description; the previous file then stays as it was.
    void save(const std::vector<std::string>& bundleIDs) const;

    // Deletes the file; a failure (no file, for one) is ignored.
    void reset() const;

private:
    std::string folder_;
    Clock now_;
};

}  // namespace panelwick
