// One running copy of the agent per user.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

class SingleCopy {
public:
    enum class Claim {
        ours,         // this process is now the one running copy, until it exits
        another,      // another running copy of ours holds the claim
        unavailable,  // no claim could be made at all (no usable folder, a bad identifier)
    };
    virtual ~SingleCopy() = default;
    // Claims the one running copy of the program with this bundle identifier for this user,
    // for as long as this object lives. Never blocks.
    virtual Claim claim(const std::string& bundleIdentifier) = 0;
};

// A lock file "<identifier>.lock" held with flock: in $XDG_RUNTIME_DIR when that is an
// absolute folder of this user's own, else in `fallbackFolder` (made 0700 when missing).
// The kernel drops the lock when the process ends, however it ends.
std::unique_ptr<SingleCopy> makeLinuxSingleCopy(std::optional<std::string> runtimeFolder, std::string fallbackFolder);
// The same with $XDG_RUNTIME_DIR from the environment.
std::unique_ptr<SingleCopy> makeLinuxSingleCopy(std::string fallbackFolder);

}  // namespace panelwick
