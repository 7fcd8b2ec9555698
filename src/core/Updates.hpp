// The update feed's offer of a newer version.
#pragma once

#include <cstdint>
#include <string>

namespace panelwick {

struct UpdateOffer {
    std::string version{};
    std::string package{};  // the installer package's address
    std::string sha256{};   // 64 lower-case hex characters
    std::int64_t size = 0;
    std::string notes{};    // at most 600 characters; empty when the feed has none
    bool operator==(const UpdateOffer&) const = default;
};

}  // namespace panelwick
