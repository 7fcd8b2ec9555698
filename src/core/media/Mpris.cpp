/*
 * Writes a player's reading as lines of text and keeps track of which player on the bus counts as
 * the current one. The two writers put out fields by position, in the order NowPlaying::parse and
 * NowPlaying::parseSystem read them, so an absent field must still take up its line. Players is
 * fed by owner() and status(): a name has to be registered by owner() before a status for its
 * owner has any effect. current() then chooses from the play states and the clock stamps gathered
 * so far.
 */
#include "core/media/Mpris.hpp"

#include <algorithm>
#include <charconv>

namespace panelwick::mpris {

namespace {

// An absent value becomes an empty string, which keeps the later fields on their line numbers.
std::string text(const std::optional<std::string>& s) { return s ? oneLine(*s) : std::string(); }

// Empty parts leave no stray separator: "A", "" and "B" give "A, B".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return oneLine(out);
}

// Microseconds as seconds with six decimals, in the C form whatever the locale.
std::string seconds(std::int64_t micros) {
    const bool negative = micros < 0;
    // Negating in unsigned arithmetic is defined even for the smallest 64-bit value, whose
    // magnitude does not fit the signed type.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
    std::string fraction = std::to_string(magnitude % 1'000'000);
    // Zeros go in front to keep the place value: 42 microseconds are "0.000042", not "0.42".
    fraction.insert(0, 6 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / 1'000'000) + "." + fraction;
}

std::string decimal(double value) {
    char buffer[64];
    // to_chars ignores the locale and writes the shortest text that reads back as the same value,
    // so 1.0 becomes "1".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return oneLine(out);
}

}  // namespace

std::string oneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool inBreak = false;
    for (char c : s) {
        if (c == '\r' || c == '\n') {
            if (!inBreak) out += ' ';
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return out;
}

std::string spotifyLines(const Reading& r) {
    std::string out = lower(r.status);
    if (!r.hasTrack) return out;
    out += "\n" + text(r.title);
    out += "\n" + joined(r.artists);
    out += "\n" + text(r.album);
    out += "\n" + text(r.artUrl);
    // Whole division from microseconds to milliseconds: 215,000,000 becomes "215000".
    out += "\n" + (r.length ? std::to_string(*r.length / 1000) : std::string());
    out += "\n" + (r.position ? seconds(*r.position) : std::string());
    return out;
}

std::string systemLines(const Reading& r) {
    const bool playing = r.status == "Playing";
    // Any other status leaves both the rate and the flag empty. When a playing player reports no
    // rate, the rate line is empty and the "true" flag tells the reader that it plays.
    const bool known = playing || r.status == "Paused" || r.status == "Stopped";
    std::string rate;
    // A paused player keeps its rate; what stands still plays at rate 0.
    if (known) rate = playing ? (r.rate ? decimal(*r.rate) : std::string()) : "0";
    std::string out = "ok";
    out += "\n" + text(r.desktopEntry);
    out += "\n" + text(r.identity);
    out += "\n" + rate;
    out += "\n" + text(r.title);
    out += "\n" + joined(r.artists);
    out += "\n" + text(r.album);
    out += "\n" + (r.length ? seconds(*r.length) : std::string());
    out += "\n" + (r.position ? seconds(*r.position) : std::string());
    out += "\n" + std::string(known ? (playing ? "true" : "false") : "");
    return out;
}

bool isPlayerName(std::string_view name) { return name.size() > namePrefix.size() && name.starts_with(namePrefix); }

void Players::owner(std::string_view name, std::string_view owner) {
    if (!isPlayerName(name)) return;
    // The vector stays sorted by name: the search relies on it, and so does current() when it
    // falls back to the first name.
    auto at = std::lower_bound(players_.begin(), players_.end(), name,
                               [](const Player& p, std::string_view n) { return p.name < n; });
    const bool found = at != players_.end() && at->name == name;
    if (owner.empty()) {
        if (found) players_.erase(at);
        return;
    }
    // A repeated announcement must not reset what is known, or the player would show up in
    // unread() again and lose its stamp.
    if (found && at->owner == owner) return;
    // A new owner is a new player: what the old one did no longer counts.
    if (found) *at = Player{.name = std::string(name), .owner = std::string(owner)};
    else players_.insert(at, Player{.name = std::string(name), .owner = std::string(owner)});
}

// Updates each name held by this owner, as one connection may own several. The clock moves when
// playing starts or ends; a repeated "Playing" keeps the old stamp. If A starts (1), B starts (2)
// and B pauses (3), A is current; if A then pauses (4), A stays current as the last one playing.
void Players::status(std::string_view owner, std::string_view playbackStatus) {
    for (auto& p : players_) {
        if (p.owner != owner) continue;
        const bool playing = playbackStatus == "Playing";
        p.read = true;
        if (playing != p.playing || (playing && p.played == 0)) p.played = ++clock_;
        p.playing = playing;
    }
}

// A playing player beats one that is not; between equals the later stamp wins. Stamps tie only at
// 0, and the strict comparison then keeps the earlier name.
std::optional<std::string> Players::current() const {
    const Player* best = nullptr;
    for (const auto& p : players_) {
        if (!best) best = &p;
        else if (p.playing != best->playing) {
            if (p.playing) best = &p;
        } else if (p.played > best->played) {
            best = &p;
        }
    }
    if (!best) return std::nullopt;
    return best->name;
}

std::vector<std::string> Players::unread() const {
    std::vector<std::string> out;
    for (const auto& p : players_)
        if (!p.read) out.push_back(p.name);
    return out;
}

bool Players::has(std::string_view name) const {
    return std::any_of(players_.begin(), players_.end(), [&](const Player& p) { return p.name == name; });
}

std::string Players::ownerOf(std::string_view name) const {
    for (const auto& p : players_)
        if (p.name == name) return p.owner;
    return {};
}

}  // namespace panelwick::mpris
