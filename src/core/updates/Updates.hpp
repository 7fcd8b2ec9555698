// The self-update's rules: the feed's form, version order, which package addresses may be
// fetched, and what the package check tool must report. Pure and total: malformed input
// is a "no", never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Url.hpp"

namespace panelwick {

struct UpdateOffer {
    std::string version{};
    std::string package{};  // the installer package's address, as the feed wrote it
    std::string sha256{};   // 64 lower-case hex characters
    std::int64_t size = 0;
    std::string notes{};    // at most 600 characters; empty when the feed has none
    bool operator==(const UpdateOffer&) const = default;
};

// Where updates come from: the maker's downloads host and the developer team identifier
// whose packages alone are accepted. Both are settings of the build.
struct UpdateSite {
    std::string host;
    std::string teamID;
    bool operator==(const UpdateSite&) const = default;

    // None unless the host is a plain lower-case host name and the team identifier is
    // 10 upper-case letters and digits.
    static std::optional<UpdateSite> make(std::string_view host, std::string_view teamID);
    // The build's site; none when the build set none (or an invalid one): updates are off.
    static std::optional<UpdateSite> fromBuild();

    // "https://<host>/quillaby/latest.json"
    std::string feed() const;
};

struct Updates {
    static constexpr std::string_view folder = "/quillaby/";
    static constexpr std::size_t maxFeedBytes = 16384;
    static constexpr std::int64_t maxPackageBytes = 209715200;
    static constexpr std::size_t maxNotes = 600;
    static constexpr std::size_t maxAddress = 512;

    // 2 to 4 dot-separated pieces of 1 to 6 ASCII digits each.
    static bool isVersion(std::string_view text);
    // False when either is no version; missing pieces count as 0.
    static bool isNewer(std::string_view candidate, std::string_view current);
    // https on `host` exactly as written, no port, user, password, query or fragment, a
    // decoded path under "/quillaby/" ending in ".pkg" without ".." or "//", 512 at most.
    static bool isAllowed(const Url& address, std::string_view host);
    static bool isAllowed(std::string_view address, std::string_view host);
    // The offer in a feed answer of at most 16384 bytes, or none.
    static std::optional<UpdateOffer> parse(std::string_view body, std::string_view host);
    // Whether the package check tool's output shows a distribution signature, the notary's
    // approval and, as the first entry of the chain, an installer certificate of `teamID`.
    static bool isOurs(std::string_view toolOutput, std::string_view teamID);
};

}  // namespace panelwick
