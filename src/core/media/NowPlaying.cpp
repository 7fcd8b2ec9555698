/*
 * Builds the now-playing record from a line-based text answer or from a bus player's reading, and
 * moves it to and from JSON. Text goes through helpers that trim and cut it, times through helpers
 * that reduce them to whole seconds. These helpers give nothing for unusable input, so a bad field
 * is left absent while the rest of the record survives. Duration has to be worked out before
 * position, which is limited by it. Reading JSON checks types but does not apply the cuts and time
 * limits again.
 */
#include "core/media/NowPlaying.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/base/Text.hpp"
#include "core/config/Config.hpp"

namespace panelwick {

namespace {

constexpr std::size_t fieldLength = 120;
constexpr std::size_t playerLength = 60;
constexpr std::size_t bundleIDReadLength = 200;
constexpr std::size_t artworkURLLength = 200;
constexpr double day = 86400;

// Cut at every line feed, empty pieces kept, each trimmed.
std::vector<std::string> linesOf(std::string_view output) {
    std::vector<std::string> lines;
    for (;;) {
        const auto at = output.find('\n');
        // Without a further line feed `at` is npos and substr takes the whole rest, so even empty
        // output yields one line and lines[0] exists.
        lines.push_back(text::trimWhitespace(output.substr(0, at)));
        if (at == std::string_view::npos) break;
        output.remove_prefix(at + 1);
    }
    return lines;
}

// Line n (from 1) when present and not empty, cut to `limit` characters.
std::optional<std::string> field(const std::vector<std::string>& lines, std::size_t n, std::size_t limit) {
    // `n` must be at least 1, since n - 1 is the index.
    if (n > lines.size() || lines[n - 1].empty()) return std::nullopt;
    return text::prefix(lines[n - 1], limit);
}

// A decimal comma counts as a point; negative, infinite and not-a-number give nothing.
std::optional<double> number(std::string_view line) {
    std::string s(line);
    for (char& c : s)
        if (c == ',') c = '.';
    std::string_view v = s;
    // from_chars takes no leading plus, so one is dropped here; the next check then refuses "+-3"
    // and "++3".
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty() || v.front() == '-' || v.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value, std::chars_format::general);
    // The whole text has to be used up: "12 s" stops at the space, and "1,234.5", by now
    // "1.234.5", stops at the second point.
    if (error != std::errc() || end != v.data() + v.size()) return std::nullopt;
    // from_chars also reads words such as "inf" and "nan", which would otherwise pass as numbers.
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

std::optional<double> numberAt(const std::vector<std::string>& lines, std::size_t n) {
    if (n > lines.size()) return std::nullopt;
    return number(lines[n - 1]);
}

// Whole seconds, 1 to 86399.
std::optional<std::int64_t> durationOf(std::optional<double> seconds) {
    if (!seconds) return std::nullopt;
    const double whole = std::trunc(*seconds);
    // Tested after truncation, so 0.9 becomes 0 and gives nothing. The upper bound also keeps the
    // cast within range.
    if (whole < 1 || whole >= day) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// Below a day, then never past the duration; nothing without one.
std::optional<std::int64_t> positionOf(std::optional<double> seconds, std::optional<std::int64_t> duration) {
    if (!seconds || !duration) return std::nullopt;
    // Both sources of `seconds` refuse negative values, so there is no lower bound here. With a
    // duration of 215, 300.2 gives 215, while 86400 gives nothing.
    const double whole = std::trunc(*seconds);
    if (whole >= day) return std::nullopt;
    return std::min(static_cast<std::int64_t>(whole), *duration);
}

// A player's text on one line, trimmed; present when not empty, cut to `limit` characters.
std::optional<std::string> textField(const std::optional<std::string>& value, std::size_t limit) {
    if (!value) return std::nullopt;
    // Line breaks become spaces before the trim, so a leading or trailing break disappears as
    // well.
    const std::string line = text::trimWhitespace(mpris::oneLine(*value));
    if (line.empty()) return std::nullopt;
    return text::prefix(line, limit);
}

std::optional<std::string> joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    // With no usable part this is an empty string, not an absent value; textField turns it into
    // none.
    return out;
}

// Microseconds as seconds; negative is no time.
std::optional<double> secondsOf(const std::optional<std::int64_t>& micros) {
    if (!micros || *micros < 0) return std::nullopt;
    return static_cast<double>(*micros) / 1e6;
}

}  // namespace

std::optional<NowPlaying> NowPlaying::parse(std::string_view output) {
    const auto lines = linesOf(output);
    const std::string& state = lines[0];
    // An unknown state word is the one thing that rejects the whole answer; missing or empty later
    // lines only leave fields absent.
    if (state != "playing" && state != "paused" && state != "stopped") return std::nullopt;
    NowPlaying value{.playing = state == "playing"};
    value.title = field(lines, 2, fieldLength);
    value.artist = field(lines, 3, fieldLength);
    value.album = field(lines, 4, fieldLength);
    // Kept at full length, since a cut address would point elsewhere; artworkURL refuses overlong
    // ones.
    if (lines.size() >= 5 && !lines[4].empty()) value.artwork = lines[4];
    if (auto ms = numberAt(lines, 6)) value.duration = durationOf(*ms / 1000);
    value.position = positionOf(numberAt(lines, 7), value.duration);
    return value;
}

std::optional<NowPlaying> NowPlaying::fromSpotify(const mpris::Reading& r) {
    if (r.status != "Playing" && r.status != "Paused" && r.status != "Stopped") return std::nullopt;
    NowPlaying value{.playing = r.status == "Playing"};
    // Without a track only the playing flag is reported, even if other members are filled in.
    if (!r.hasTrack) return value;
    value.title = textField(r.title, fieldLength);
    value.artist = textField(joined(r.artists), fieldLength);
    value.album = textField(r.album, fieldLength);
    if (r.artUrl) {
        if (auto address = text::trimWhitespace(mpris::oneLine(*r.artUrl)); !address.empty()) value.artwork = address;
    }
    value.duration = durationOf(secondsOf(r.length));
    value.position = positionOf(secondsOf(r.position), value.duration);
    return value;
}

std::optional<NowPlaying> NowPlaying::fromSystem(const mpris::Reading& r) {
    NowPlaying value;
    value.title = textField(r.title, fieldLength);
    // The cut to 200 characters comes before the check, so it is the shortened text that has to be
    // valid. An invalid identifier is dropped, and the record then depends on its title.
    if (auto id = textField(r.desktopEntry, bundleIDReadLength); id && ConfigLoader::isValidBundleID(*id))
        value.bundleID = id;
    // Something must identify what is playing. The status is not checked here: an unknown one just
    // counts as not playing.
    if (!value.title && !value.bundleID) return std::nullopt;
    // A paused player may keep its rate; a rate of 0 stands still whatever the status says.
    value.playing = r.status == "Playing" && !(r.rate && *r.rate == 0);
    value.duration = durationOf(secondsOf(r.length));
    value.position = positionOf(secondsOf(r.position), value.duration);
    value.artist = textField(joined(r.artists), fieldLength);
    value.album = textField(r.album, fieldLength);
    value.player = textField(r.identity, playerLength);
    return value;
}

std::optional<Url> NowPlaying::artworkURL() const {
    if (!artwork || text::characterCount(*artwork) > artworkURLLength) return std::nullopt;
    auto url = Url::parse(*artwork);
    // The host must match exactly, and an address with a port or user part is refused, so only the
    // plain https form on `artworkHost` gets through.
    if (!url || url->scheme != "https" || url->host != artworkHost || url->port || url->user) return std::nullopt;
    return url;
}

json::Value NowPlaying::toJSON() const {
    json::Value out = json::Value::object();
    out["playing"] = playing;
    auto put = [&](const char* key, const auto& member) {
        // Absent members get no key at all, which fromJSON accepts as absent.
        if (member) out[key] = *member;
    };
    put("title", title);
    put("artist", artist);
    put("album", album);
    put("artwork", artwork);
    put("duration", duration);
    put("position", position);
    put("player", player);
    put("bundleID", bundleID);
    return out;
}

std::optional<NowPlaying> NowPlaying::fromJSON(const json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    auto playing = json::boolean(value, "playing");
    if (!playing) return std::nullopt;
    NowPlaying out{.playing = *playing};
    // Cleared by a member that is present but of the wrong type, and never set again, so one such
    // member rejects the whole record at the end.
    bool sound = true;
    auto text = [&](const char* key, std::optional<std::string>& member) {
        if (json::isAbsent(value, key)) return;
        member = json::string(value, key);
        sound = sound && member.has_value();
    };
    auto whole = [&](const char* key, std::optional<std::int64_t>& member) {
        if (json::isAbsent(value, key)) return;
        member = json::integer(value, key);
        sound = sound && member.has_value();
    };
    text("title", out.title);
    text("artist", out.artist);
    text("album", out.album);
    text("artwork", out.artwork);
    whole("duration", out.duration);
    whole("position", out.position);
    text("player", out.player);
    text("bundleID", out.bundleID);
    if (!sound) return std::nullopt;
    return out;
}

}  // namespace panelwick
