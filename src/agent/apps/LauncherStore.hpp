// The launcher row as edited from a dashboard, saved on this machine.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Paths.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

class LauncherStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // With `workers`, saveLater() and reset() write on a serial queue of their own.
    explicit LauncherStore(const Paths&, Clock now = [] { return std::chrono::system_clock::now(); },
                           WorkerPool* workers = nullptr);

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

    // Saves the list after every save and reset handed over before it, off this thread when
    // there is a queue (at once otherwise), so a dashboard need not wait for the disk. The
    // folder is made here, so the usual failure throws at once as from save(). Until the
    // write is done, load() gives this list. A write that fails leaves the previous file as
    // it was and hands `failed` its description, on this thread.
    void saveLater(std::vector<std::string> bundleIDs, std::function<void(const std::string&)> failed);

    // Deletes the file, after the saves handed over before; a failure (no file, for one) is
    // ignored.
    void reset();

private:
    // What the file holds once the writes handed to the queue are done.
    struct Pending {
        int writes = 0;
        std::optional<std::vector<std::string>> bundleIDs;
    };
    void makeFolder() const;

    std::string folder_;
    Clock now_;
    std::unique_ptr<WorkQueue> queue_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace panelwick
