/*
 * Decides which update may be offered and whether its package comes from the expected team.
 * UpdateSite holds the host and team, and its feed address is where the offer is published.
 * Updates::parse turns the feed's answer into an offer after checking every field, including the
 * package address through isAllowed. It does not compare versions; isNewer does that separately,
 * and isOurs judges the check tool's output. Nothing here fetches, stores or runs anything.
 */
#include "core/updates/Updates.hpp"

#include <algorithm>
#include <vector>

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

#ifndef PANELWICK_UPDATE_HOST
#define PANELWICK_UPDATE_HOST ""
#endif
#ifndef PANELWICK_UPDATE_TEAM
#define PANELWICK_UPDATE_TEAM ""
#endif

namespace panelwick {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The pieces are views into `text`. With keepEmpty, "1..2" gives "1", "" and "2", which lets
// isVersion refuse it; without it, blank lines of the tool's output vanish. An empty text kept
// this way is one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Pieces of a text that passed isVersion: at most 6 digits each, so they fit.
std::vector<long> versionPieces(std::string_view text) {
    std::vector<long> values;
    for (std::string_view piece : split(text, '.', true)) {
        long value = 0;
        for (char c : piece) value = value * 10 + (c - '0');
        values.push_back(value);
    }
    return values;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<UpdateSite> UpdateSite::make(std::string_view host, std::string_view teamID) {
    if (host.empty()) return std::nullopt;
    auto url = Url::parse("https://" + std::string(host) + "/");
    // The address is rebuilt from the parsed host alone and must equal the parsed text. A setting
    // such as "host/path" fails, since its path is not part of the host.
    if (!url || url->text != "https://" + *url->host + "/" || url->port || url->user) return std::nullopt;
    if (teamID.size() != 10 || !std::all_of(teamID.begin(), teamID.end(), [](char c) {
            return isDigit(c) || (c >= 'A' && c <= 'Z');
        }))
        return std::nullopt;
    return UpdateSite{std::string(host), std::string(teamID)};
}

std::optional<UpdateSite> UpdateSite::fromBuild() { return make(PANELWICK_UPDATE_HOST, PANELWICK_UPDATE_TEAM); }

std::string UpdateSite::feed() const { return "https://" + host + std::string(Updates::folder) + "latest.json"; }

bool Updates::isVersion(std::string_view text) {
    auto pieces = split(text, '.', true);
    if (pieces.size() < 2 || pieces.size() > 4) return false;
    return std::all_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
        return !piece.empty() && piece.size() <= 6 && std::all_of(piece.begin(), piece.end(), isDigit);
    });
}

bool Updates::isNewer(std::string_view candidate, std::string_view current) {
    // An unreadable version on either side is never newer. The check must also come before
    // versionPieces, which does no checking of its own.
    if (!isVersion(candidate) || !isVersion(current)) return false;
    auto a = versionPieces(candidate);
    auto b = versionPieces(current);
    // Pieces are compared as numbers from the left, so 1.10 is newer than 1.9. With the missing
    // piece read as 0, 1.2 and 1.2.0 are equal and neither is newer.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        long x = i < a.size() ? a[i] : 0;
        long y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool Updates::isAllowed(const Url& address, std::string_view host) {
    if (address.text.size() > maxAddress || host.empty()) return false;
    if (address.scheme != "https" || address.host != host) return false;
    if (address.port || address.user || address.password || address.query || address.fragment) return false;
    // The host exactly as written, not only after lower-casing.
    if (address.text != "https://" + std::string(host) + address.path) return false;
    // The folder, the ending and the forbidden sequences are tested on the decoded path, so an
    // escaped spelling has to meet the same rules as a plain one.
    std::string path = address.decodedPath();
    return startsWith(path, folder) && endsWith(path, ".pkg") && path.find("..") == std::string::npos &&
           path.find("//") == std::string::npos;
}

bool Updates::isAllowed(std::string_view address, std::string_view host) {
    // Checked before parsing so that an overlong text is turned away early. The overload for a Url
    // repeats the test because it can also be called directly.
    if (address.size() > maxAddress) return false;
    auto url = Url::parse(address);
    return url && isAllowed(*url, host);
}

std::optional<UpdateOffer> Updates::parse(std::string_view body, std::string_view host) {
    // The size is tested first, so the JSON parser never gets a larger body.
    if (body.size() > maxFeedBytes) return std::nullopt;
    auto document = json::parse(body);
    if (!document || !document->is_object()) return std::nullopt;

    // Every key of the wrong type refuses the document, the optional notes too.
    auto version = json::string(*document, "version");
    auto found = document->find("package");
    // `found` may be used only after the comparison with end(), which is why the order of these
    // tests matters.
    if (!version || found == document->end() || !found->is_object()) return std::nullopt;
    const json::Value& package = *found;
    auto url = json::string(package, "url");
    auto sha256 = json::string(package, "sha256");
    auto size = json::integer(package, "size");
    if (!url || !sha256 || !size) return std::nullopt;
    std::optional<std::string> notes;
    // Absent notes are fine and end up empty, while notes of another type refuse the whole offer.
    // Without this test the two cases would look alike, as json::string gives none for both.
    if (!json::isAbsent(*document, "notes")) {
        notes = json::string(*document, "notes");
        if (!notes) return std::nullopt;
    }

    if (!isVersion(*version) || !isAllowed(*url, host)) return std::nullopt;
    // Either letter case is accepted here; the offer then holds the digest in lower case, so later
    // comparisons meet one spelling.
    if (sha256->size() != 64 || !std::all_of(sha256->begin(), sha256->end(), isHexDigit)) return std::nullopt;
    if (*size < 1 || *size > maxPackageBytes) return std::nullopt;

    // Notes that are too long are shortened, unlike the other fields, where a breach of the limits
    // refuses the offer. The address is kept as the feed wrote it, which is the text isAllowed
    // checked.
    return UpdateOffer{
        .version = *version,
        .package = *url,
        .sha256 = text::toLowerASCII(*sha256),
        .size = *size,
        .notes = notes ? text::prefix(*notes, maxNotes) : std::string(),
    };
}

bool Updates::isOurs(std::string_view toolOutput, std::string_view teamID) {
    // With no team, the ending sought below would be " ()", which names nobody.
    if (teamID.empty()) return false;
    bool signedForDistribution = false, notarised = false;
    std::optional<std::string> firstEntry;
    for (std::string_view raw : split(toolOutput, '\n', false)) {
        std::string line = text::trimSpacesAndTabs(raw);
        // The whole trimmed line must match, so the same words inside a longer line do not count.
        if (line == "Status: signed by a developer certificate issued by Apple for distribution")
            signedForDistribution = true;
        if (line == "Notarization: trusted by the Apple notary service") notarised = true;
        // Only the first line starting with "1. " is kept; a later one cannot take its place.
        if (!firstEntry && startsWith(line, "1. ")) firstEntry = line;
    }
    if (!signedForDistribution || !notarised || !firstEntry) return false;
    // For the team ABCDE12345, "1. Developer ID Installer: Example (ABCDE12345)" passes. The space
    // and parentheses belong to the ending sought, so a mere tail such as 12345 does not match.
    return startsWith(*firstEntry, "1. Developer ID Installer: ") && endsWith(*firstEntry, " (" + std::string(teamID) + ")");
}

}  // namespace panelwick
