/*
 * Keeps a name-sorted list of bus players and picks the one that stands for what is playing.
 * Ownership changes add, replace or drop entries; status reports are matched by unique owner name,
 * so a report from an owner not yet entered has no effect. A shared counter stamps entries as they
 * start or stop playing, and the choice compares those stamps.
 */
#include "core/media/Mpris.hpp"

#include <algorithm>

namespace panelwick::mpris {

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

bool isPlayerName(std::string_view name) { return name.size() > namePrefix.size() && name.starts_with(namePrefix); }

void Players::owner(std::string_view name, std::string_view owner) {
    if (!isPlayerName(name)) return;
    auto at = std::lower_bound(players_.begin(), players_.end(), name,
                               [](const Player& p, std::string_view n) { return p.name < n; });
    const bool found = at != players_.end() && at->name == name;
    if (owner.empty()) {
        if (found) players_.erase(at);
        return;
    }
    // A repeated announcement of the same owner must not wipe the play history.
    if (found && at->owner == owner) return;
    // A new owner is a new player: what the old one did no longer counts.
    if (found) *at = Player{.name = std::string(name), .owner = std::string(owner)};
    else players_.insert(at, Player{.name = std::string(name), .owner = std::string(owner)});
}

void Players::status(std::string_view owner, std::string_view playbackStatus) {
    for (auto& p : players_) {
        if (p.owner != owner) continue;
        const bool playing = playbackStatus == "Playing";
        // Stopping stamps too: A starts (1), B starts (2), B stops (3), A stops (4), and A is
        // current. A repeated status leaves the stamp alone.
        if (playing != p.playing || (playing && p.played == 0)) p.played = ++clock_;
        p.playing = playing;
    }
}

std::optional<std::string> Players::current() const {
    const Player* best = nullptr;
    for (const auto& p : players_) {
        // Later entries win only with a strictly greater stamp, so equal stamps of 0 leave the
        // first by name.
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

const Players::Player* Players::find(std::string_view name) const {
    for (const auto& p : players_)
        if (p.name == name) return &p;
    return nullptr;
}

bool Players::has(std::string_view name) const { return find(name) != nullptr; }

std::string Players::ownerOf(std::string_view name) const {
    const Player* p = find(name);
    return p ? p->owner : std::string();
}

}  // namespace panelwick::mpris
