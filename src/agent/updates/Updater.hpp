// The self-update: checks of the feed on a schedule and on request, the offer found, and
// its download, verification and hand-over to the system's installer. It never installs
// anything itself. All of its state lives on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/updates/Updates.hpp"
#include "platform/runtime/Bundle.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class HttpClient;
class ProcessRunner;
class RandomSource;
class WorkQueue;
class Workspace;

// What the build brings to the update.
struct UpdaterSetup {
    // None: this build has no downloads site, and updates are off.
    std::optional<UpdateSite> site = UpdateSite::fromBuild();
    // The tool that vouches for a package's signer; none where the platform has no such
    // tool (Linux), and then no package ever passes.
    std::optional<std::string> packageTool{};
    std::string temporaryFolder = "/tmp";
    std::chrono::seconds stallLimit{20};          // no data for this long ends a transfer
    std::chrono::seconds feedTimeLimit{60};
    std::chrono::seconds downloadTimeLimit{600};
};

class Updater {
public:
    // The result of one check.
    struct Outcome {
        struct Newer {
            UpdateOffer offer;
            bool operator==(const Newer&) const = default;
        };
        struct Failed {
            std::string text;  // a finished sentence for the user
            bool operator==(const Failed&) const = default;
        };
        struct Latest {
            bool operator==(const Latest&) const = default;
        };
        std::variant<Newer, Failed, Latest> value;
        bool operator==(const Outcome&) const = default;
    };

    using Setup = UpdaterSetup;

    static constexpr std::chrono::seconds firstCheckDelay{60};
    static constexpr std::chrono::seconds tickInterval{1800};
    static constexpr std::chrono::seconds checkGap{28800};
    static constexpr int maxRedirects = 5;

    // Disabled, no offer, not busy. The services must outlive the updater.
    Updater(Scheduler& scheduler, WorkQueue& queue, const Bundle& bundle, HttpClient& http, ProcessRunner& processRunner,
            Workspace& workspace, RandomSource& random, Setup setup = {});
    // Transfers still running are abandoned.
    virtual ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Every note is passed on, equal ones too.
    std::function<void(const std::string&)> note;

    // A change to on starts the checks, to off stops them; the same value does nothing.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    const std::optional<UpdateOffer>& offer() const { return offer_; }
    bool busy() const { return busy_; }
    std::optional<Scheduler::MonotonicTime> lastChecked() const { return lastChecked_; }
    const std::optional<UpdateSite>& site() const { return setup_.site; }
    // One check of the feed, enabled or not; `then` gets the outcome on the main thread,
    // and is not called once the updater is gone.
    virtual void check(std::function<void(Outcome)> then);
    // Downloads, verifies and opens the offer; `then` gets none on success, else why not.
    virtual void install(const UpdateOffer& offer, std::function<void(std::optional<std::string>)> then);
    // The running version; none for a copy not built as a bundle.
    std::optional<std::string> current() const { return bundle_.version(); }

    // Every address of a transfer, redirects included: https on the default port, no user.
    static bool isSafeHop(const Url& address);

    // What the verification of a download needs; it runs on a worker thread.
    struct Verification {
        std::string temporaryFolder;
        std::string folderID;  // a fresh UUID in upper case: the folder's unique name
        std::optional<std::string> packageTool;
        std::string teamID;
        ProcessRunner& processRunner;
    };
    // Moves the downloaded file into a new private folder and checks its size, digest and
    // signer; the package's path, or none, and then the folder is gone.
    static std::optional<std::string> verified(const std::string& download, const UpdateOffer& offer,
                                               const Verification& how);

protected:
    // The first check a minute on and the 30-minute timer; stop() also forgets the offer.
    virtual void start();
    virtual void stop();

private:
    void automaticCheck();

    Scheduler& scheduler_;
    WorkQueue& queue_;
    const Bundle& bundle_;
    HttpClient& http_;
    ProcessRunner& processes_;
    Workspace& workspace_;
    RandomSource& random_;
    Setup setup_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);

    bool enabled_ = false;
    bool busy_ = false;
    std::optional<UpdateOffer> offer_;
    std::optional<Scheduler::MonotonicTime> lastChecked_;
    TimerHandle firstCheck_;
    TimerHandle timer_;
};

}  // namespace panelwick
