/*
 * Turns the text of system status files into typed figures. The caller passes text that is already
 * read; nothing here opens a file or keeps state between calls. Lines and words are cut as views
 * into the caller's text, whole words are converted to numbers, and the results own copies, so the
 * text may go once a reader returns. Power takes two steps: powerSupply reads one uevent, then
 * battery chooses among the collected supplies.
 */
#include "core/system/SystemFiles.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/Text.hpp"

namespace panelwick::SystemFiles {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Calls `f` with each line (without its line feed); stops when `f` answers false.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    // A last line without a line feed is still visited, while a line feed at the very end adds no
    // empty line: "a\n\nb\n" gives "a", "" and "b". The callbacks below answer true even for lines
    // they skip, so one odd line does not end the reading.
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        if (!f(line)) return;
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// The words are views into `line` and must not outlive its text. A run of blanks separates once,
// so the double space after "cpu" yields no empty word.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // Trailing blanks leave `start` at the end of the line, and this test keeps an empty word
        // from being added for them.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class Number>
std::optional<Number> number(std::string_view word) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "12" is accepted, "12kB" is not. A value too large for
    // Number is reported through `error` and gives none as well, never a cut-off figure.
    if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<CpuTicks> cpuTicks(std::string_view procStat) {
    const auto line = procStat.substr(0, procStat.find('\n'));
    const auto fields = words(line);
    // The label and four counters are the least that is accepted. The exact comparison refuses a
    // single core's row such as "cpu0".
    if (fields.size() < 5 || fields[0] != "cpu") return std::nullopt;
    std::uint64_t ticks[5] = {};
    // A missing fifth counter stays 0, and columns after the fifth are ignored.
    const std::size_t given = std::min<std::size_t>(fields.size() - 1, 5);
    for (std::size_t i = 0; i < given; ++i) {
        const auto value = number<std::uint64_t>(fields[i + 1]);
        if (!value) return std::nullopt;
        ticks[i] = *value;
    }
    // Counters this large never occur; the sums wrap rather than overflow.
    const std::uint64_t busy = ticks[0] + ticks[1] + ticks[2];
    // "cpu  10 0 5 80 5 9" gives busy 15 and total 100; the 9 is left out. Both are running sums,
    // so a load figure needs the difference of two samples, as SystemMaths::cpuPercent takes it.
    return CpuTicks{.busy = busy, .total = busy + ticks[3] + ticks[4]};
}

std::optional<Memory> memory(std::string_view procMeminfo) {
    std::optional<std::int64_t> total, available;
    forEachLine(procMeminfo, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        const auto key = line.substr(0, colon);
        if (key != "MemTotal" && key != "MemAvailable") return true;
        const auto fields = words(line.substr(colon + 1));
        // A row of another shape is passed over rather than failing the whole text, so a value
        // found earlier stays. If a key comes twice, the last readable row wins.
        if (fields.size() != 2 || fields[1] != "kB") return true;
        const auto kilobytes = number<std::int64_t>(fields[0]);
        // The upper bound is checked before multiplying because signed overflow would be
        // undefined. An accepted 2048 kB becomes 2097152 bytes.
        if (!kilobytes || *kilobytes < 0 || *kilobytes > std::numeric_limits<std::int64_t>::max() / 1024) return true;
        (key == "MemTotal" ? total : available) = *kilobytes * 1024;
        return true;
    });
    if (!total || !available) return std::nullopt;
    return Memory{.total = *total, .available = *available};
}

std::vector<InterfaceBytes> interfaceBytes(std::string_view procNetDev) {
    std::vector<InterfaceBytes> out;
    forEachLine(procNetDev, [&](std::string_view line) {
        // Splitting at the colon before cutting words also handles a counter that touches it, as
        // in "eth0:1500".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return true;  // the two heading lines
        const auto name = trimmed(line.substr(0, colon));
        if (name.empty() || name.find_first_of(" \t|") != std::string_view::npos) return true;
        const auto fields = words(line.substr(colon + 1));
        // Eight receive columns come before eight transmit columns, so index 0 is received bytes
        // and index 8 is sent bytes.
        if (fields.size() < 16) return true;
        const auto received = number<std::uint64_t>(fields[0]);
        const auto sent = number<std::uint64_t>(fields[8]);
        if (!received || !sent) return true;
        out.push_back({std::string(name), *received, *sent});
        return true;
    });
    return out;
}

std::optional<double> uptime(std::string_view procUptime) {
    const auto fields = words(procUptime.substr(0, procUptime.find('\n')));
    if (fields.empty()) return std::nullopt;
    const auto seconds = number<double>(fields[0]);
    // from_chars also reads "inf" and "nan" as doubles, so a successful conversion alone does not
    // prove a usable time.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return seconds;
}

PowerSupply powerSupply(std::string_view uevent) {
    PowerSupply supply;
    forEachLine(uevent, [&](std::string_view line) {
        constexpr std::string_view prefix = "POWER_SUPPLY_";
        // "POWER_SUPPLY_CAPACITY=87" loses its prefix and then splits into the key "CAPACITY" and
        // the value 87. Keys that never appear leave their fields empty, which battery relies on
        // to tell unknown from zero.
        if (!line.starts_with(prefix)) return true;
        line.remove_prefix(prefix.size());
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return true;
        const auto key = line.substr(0, equals);
        const auto value = trimmed(line.substr(equals + 1));
        if (key == "TYPE") supply.type = std::string(value);
        else if (key == "SCOPE") supply.scope = std::string(value);
        else if (key == "STATUS") supply.status = std::string(value);
        else if (key == "CAPACITY") supply.capacity = number<std::int64_t>(value);
        else if (key == "ONLINE") {
            // Any number but 0 counts as online. An unreadable value leaves the field as it was,
            // so it is not mistaken for offline.
            if (const auto online = number<std::int64_t>(value)) supply.online = *online != 0;
        }
        return true;
    });
    return supply;
}

std::optional<Battery> battery(const std::vector<PowerSupply>& supplies) {
    bool mains = false;
    // Mains is settled in a pass of its own because the mains supply may stand after the battery
    // in the list.
    for (const auto& supply : supplies)
        if (supply.type == "Mains" && supply.online.value_or(false)) mains = true;
    for (const auto& supply : supplies) {
        // List order decides between several batteries. One without a readable capacity is
        // skipped, so a later one can still answer.
        if (supply.type != "Battery" || supply.scope == "Device" || !supply.capacity) continue;
        const bool filling = supply.status == "Charging" || supply.status == "Full";
        // The level is passed on as read; SystemView::make brings it within 0 to 100.
        return Battery{.level = *supply.capacity, .charging = mains || filling};
    }
    return std::nullopt;
}

namespace {

// One os-release value: shell-style quoting with backslash escapes inside double quotes.
std::string unquoted(std::string_view value) {
    value = trimmed(value);
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'') return std::string(value);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The character after a backslash is taken literally, so \" becomes a plain quote. A
            // backslash at the very end has nothing to escape and is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return std::string(value);
}

std::string withoutControls(std::string_view s) {
    std::string out;
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast keeps the bytes of non-ASCII letters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string osName(std::string_view osRelease) {
    std::optional<std::string> name, version;
    forEachLine(osRelease, [&](std::string_view line) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return true;
        const auto key = trimmed(line.substr(0, equals));
        if (key == "NAME") name = unquoted(line.substr(equals + 1));
        else if (key == "VERSION_ID") version = unquoted(line.substr(equals + 1));
        return true;
    });
    auto clean = [](const std::optional<std::string>& value) {
        // Trimming comes last because dropping a control character can bring a blank to the edge.
        // A missing value becomes an empty string, which the steps below treat like a blank one.
        return value ? text::trimSpacesAndTabs(withoutControls(text::repairUTF8(*value))) : std::string();
    };
    std::string text = clean(name);
    constexpr std::string_view gnu = " GNU/Linux";
    // "Debian GNU/Linux" becomes "Debian", and a VERSION_ID of 12 then makes it "Debian 12".
    if (text.size() > gnu.size() && text.ends_with(gnu)) text.resize(text.size() - gnu.size());
    if (text.empty()) text = "Linux";
    if (const auto v = clean(version); !v.empty()) text += " " + v;
    // The limit applies to the joined text, so a very long name can push the version out.
    return text::prefix(text, 60);
}

}  // namespace panelwick::SystemFiles
