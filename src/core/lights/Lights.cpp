/*
 * Turns untrusted text from key lights into bounded values and writes the request body that sets
 * one. Answers are size-checked before parsing, and a state read from them is clamped by its
 * constructor. Names pass through one cleaning step, and a host is checked against the trusted
 * subnets separately from any parsing.
 */
#include "core/lights/Lights.hpp"

#include "core/base/Digest.hpp"
#include "core/base/Json.hpp"
#include "core/base/Text.hpp"
#include "core/pairing/NetworkPolicy.hpp"

namespace panelwick {

// Going through the constructor applies the ranges again: a brightness change to 150 gives 100.
LightState LightState::applying(const LightChange& change) const {
    return LightState(change.on.value_or(on), change.brightness.value_or(brightness),
                      change.temperature.value_or(temperature));
}

// Shows the values as requested, before clamping, so a change to 150 reads "brightness 150".
std::string LightChange::summary() const {
    std::string out;
    auto word = [&out](std::string_view text) {
        if (!out.empty()) out.push_back(' ');
        out.append(text);
    };
    if (on) word(*on ? "on" : "off");
    if (brightness) word("brightness " + std::to_string(*brightness));
    if (temperature) word("temperature " + std::to_string(*temperature));
    return out;
}

namespace {

// Length of the line break starting at `at` in valid UTF-8 (CR LF counts as one), else 0.
std::size_t lineBreakAt(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == '\r') return at + 1 < s.size() && s[at + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    // Reads past the end give 0, so a sequence cut off at the end of the text matches no line
    // break.
    auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    if (c == 0xC2 && byte(at + 1) == 0x85) return 2;  // NEL
    if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) return 3;
    return 0;
}

// Leading breaks are skipped: "\r\n\nKey" gives "Key". When only breaks are present, start ends at
// the size and the result is empty.
std::string_view firstLine(std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (const auto length = lineBreakAt(s, i)) {
            if (i > start) return s.substr(start, i - start);
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    return s.substr(start);
}

}  // namespace

std::string ElgatoLights::id(std::string_view serviceName) { return SHA256::shortID(serviceName); }

std::string ElgatoLights::cleanName(std::string_view text) {
    const std::string valid = text::repairUTF8(text);
    // The first line is a view into the repaired text, so that text has to stay alive until the
    // trimmed copy is made.
    const std::string trimmed = text::trimSpacesAndTabs(firstLine(valid));
    if (trimmed.empty()) return "Light";
    return text::prefix(trimmed, maxNameCharacters);
}

bool ElgatoLights::mayUse(std::string_view host, std::int64_t port, const std::vector<Subnet>& trusted) {
    const auto hostOctets = NetworkPolicy::octets(host);
    if (!hostOctets || port < 1 || port > 65535) return false;
    for (const auto& [address, mask] : trusted) {
        const auto a = NetworkPolicy::octets(address);
        const auto m = NetworkPolicy::octets(mask);
        // An entry that does not read is skipped rather than ending the search. A zero mask would
        // ignore every bit and so fit any host.
        if (!a || !m || *m == std::array<std::uint8_t, 4>{0, 0, 0, 0}) continue;
        bool fits = true;
        for (std::size_t i = 0; i < 4; ++i)
            if (((*hostOctets)[i] ^ (*a)[i]) & (*m)[i]) fits = false;
        if (fits) return true;
    }
    return false;
}

std::optional<LightState> ElgatoLights::parse(std::string_view answer) {
    if (answer.size() > maxAnswerBytes) return std::nullopt;
    const auto document = json::parse(answer);
    if (!document || !document->is_object()) return std::nullopt;
    const auto list = document->find("lights");
    if (list == document->end() || !list->is_array() || list->empty()) return std::nullopt;
    std::optional<LightState> first;
    // Every element must read, as a strict decoder of the whole answer would have it.
    for (const auto& light : *list) {
        if (!light.is_object()) return std::nullopt;
        const auto on = json::integer(light, "on");
        const auto brightness = json::integer(light, "brightness");
        if (!on || !brightness) return std::nullopt;
        // Used when the light gives no temperature; one that is given but is not an integer
        // refuses the whole answer.
        std::int64_t temperature = 213;
        if (!json::isAbsent(light, "temperature")) {
            const auto given = json::integer(light, "temperature");
            if (!given) return std::nullopt;
            temperature = *given;
        }
        if (!first) first = LightState(*on != 0, *brightness, temperature);
    }
    return first;
}

std::optional<std::string> ElgatoLights::displayName(std::string_view answer) {
    if (answer.size() > maxAnswerBytes) return std::nullopt;
    const auto document = json::parse(answer);
    if (!document || !document->is_object()) return std::nullopt;
    if (json::isAbsent(*document, "displayName")) return std::nullopt;
    const auto name = json::string(*document, "displayName");
    // Blank names are caught before cleaning, which would turn them into "Light" and hide that the
    // light gave none.
    if (!name || text::trimSpacesAndTabs(*name).empty()) return std::nullopt;
    return cleanName(*name);
}

std::string ElgatoLights::body(const LightState& state) {
    // The values are a flag and two integers, so nothing needs JSON escaping.
    return "{\"numberOfLights\":1,\"lights\":[{\"on\":" + std::string(state.on ? "1" : "0") +
           ",\"brightness\":" + std::to_string(state.brightness) +
           ",\"temperature\":" + std::to_string(state.temperature) + "}]}";
}

}  // namespace panelwick
