/*
 * Issues short-lived pairing codes, exchanges a matching one for a device token, recognises that
 * token later, and converts the device list to and from JSON text. begin fills the single pending
 * slot, redeem empties it on a match and appends a device, and device finds that entry again by
 * hashing the token presented. The list lives in memory only: a caller that wants a redeem or
 * revoke to last must pass devices() to DeviceFile::encode and store the text, then give the
 * decoded list to the constructor on the next start.
 */
#include "core/pairing/Pairing.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <utf8proc.h>

#include "core/base/Base64.hpp"
#include "core/base/Digest.hpp"
#include "core/base/Hex.hpp"
#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

namespace {

constexpr std::size_t nameLimit = 40;
// Bounds in bytes around the 43 characters redeem issues; a longer token format must still fit or
// device() will refuse it.
constexpr std::size_t minTokenBytes = 20;
constexpr std::size_t maxTokenBytes = 128;

template <std::size_t N>
std::array<std::uint8_t, N> draw(RandomSource& random) {
    std::array<std::uint8_t, N> bytes{};
    random.fill(bytes);
    return bytes;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Zero-width joiner and non-joiner are format characters that emoji sequences and
// several scripts need; they cannot reorder or hide text, so they stay.
bool isRemovedFromName(utf8proc_int32_t scalar) {
    if (scalar == 0x200C || scalar == 0x200D) return false;
    const auto category = utf8proc_category(scalar);
    return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

}  // namespace

Pairing::Pairing(std::vector<Device> devices) : devices_(std::move(devices)) {}

std::string Pairing::begin(Instant now, RandomSource& random) {
    char code[8];
    // The upper bound is inclusive, and padding keeps small draws at six digits: 42 becomes
    // "000042". The eight-byte buffer has room for those and the terminator.
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(random::uniform(random, 999999)));
    const auto ticketBytes = draw<16>(random);
    // 16 bytes give 32 hex characters, the shape isTicket accepts.
    pending_ = Pending{.code = code, .ticket = hex::lower(ticketBytes), .expires = now + codeLifetime,
                       .attemptsLeft = maxAttempts};
    return code;
}

std::optional<Pairing::Redeemed> Pairing::redeem(std::string_view codeOrTicket, std::string_view name,
                                                 Instant now, WallTime date, RandomSource& random) {
    if (!pending_) return std::nullopt;
    // Expiry is tested before the text, so even the right code fails at exactly 120 seconds after
    // begin, and no try is counted.
    if (now >= pending_->expires) {
        pending_.reset();
        return std::nullopt;
    }
    // Both comparisons always run, so the time taken does not tell which one failed.
    const bool codeMatches = constantTimeEqual(codeOrTicket, pending_->code);
    const bool ticketMatches = constantTimeEqual(codeOrTicket, pending_->ticket);
    if (!codeMatches && !ticketMatches) {
        // The count never reaches zero in storage: from 5, four wrong texts leave 1, and the fifth
        // drops the pairing. Code and ticket share this count.
        if (pending_->attemptsLeft < 2) {
            pending_.reset();
        } else {
            --pending_->attemptsLeft;
        }
        return std::nullopt;
    }
    // Code and ticket are spent together, so using either one also ends the other.
    pending_.reset();

    const auto tokenBytes = draw<32>(random);
    const auto idBytes = draw<8>(random);
    std::string token = base64::encodeURL(tokenBytes);
    // Only the hash enters the list; the token itself leaves through the return value. The date is
    // floored to the millisecond so that the device in memory equals the one read back from its
    // JSON.
    Device device{
        .id = hex::lower(idBytes),
        .name = cleanName(name),
        .tokenHash = hash(token),
        .paired = std::chrono::floor<std::chrono::milliseconds>(date),
    };
    // The list gets a copy first, because the next line moves the local device away.
    devices_.push_back(device);
    return Redeemed{.device = std::move(device), .token = std::move(token)};
}

std::optional<Device> Pairing::device(std::string_view token) const {
    // Checked before hashing, so the work done for a presented token is bounded whatever its
    // length.
    if (token.size() < minTokenBytes || token.size() > maxTokenBytes) return std::nullopt;
    const std::string tokenHash = hash(token);
    for (const Device& d : devices_) {
        if (constantTimeEqual(tokenHash, d.tokenHash)) return d;
    }
    return std::nullopt;
}

bool Pairing::revoke(std::string_view id) {
    const auto removed = std::erase_if(devices_, [&](const Device& d) { return d.id == id; });
    return removed > 0;
}

std::optional<std::string> Pairing::ticket(Instant now) const {
    // This guards the dereference below. Being const, it leaves an expired pairing in place;
    // redeem, begin or cancel clears it.
    if (!isPairing(now)) return std::nullopt;
    return pending_->ticket;
}

bool Pairing::isPairing(Instant now) const { return pending_ && now < pending_->expires; }

void Pairing::cancel() { pending_.reset(); }

bool Pairing::isTicket(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), isLowerHex);
}

bool Pairing::constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile keeps the compiler from turning the loop into an early-exit compare.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // OR only ever adds bits, so one differing byte anywhere keeps the result non-zero to the
        // end.
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// Repair comes first because the loop steps by decoded scalars, and trimming comes last because
// removals and the cut can expose blanks at the ends. A lone tab is removed as a control
// character, which leaves "Device".
std::string Pairing::cleanName(std::string_view requested) {
    const std::string valid = text::repairUTF8(requested);
    std::string kept;
    kept.reserve(valid.size());
    std::size_t scalars = 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(valid.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(valid.size());
    while (left > 0 && scalars < nameLimit) {
        utf8proc_int32_t scalar = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(p, left, &scalar);
        if (length <= 0) break;  // cannot happen on repaired text
        // Only kept scalars count towards the limit, so removed ones do not shorten the visible
        // name.
        if (!isRemovedFromName(scalar)) {
            kept.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
            ++scalars;
        }
        p += length;
        left -= length;
    }
    std::string trimmed = text::trimSpacesAndTabs(kept);
    if (trimmed.empty()) return "Device";
    return trimmed;
}

// Stored hashes are compared with fresh ones from here, so a change in the algorithm or the hex
// case would stop every saved device from being recognised.
std::string Pairing::hash(std::string_view text) { return hex::lower(SHA256::hash(text)); }

namespace DeviceFile {

namespace {

// Dates beyond this many seconds from 1970 (about year 5138) are refused: no real
// pairing has one, and the millisecond count must not overflow.
constexpr double maxSeconds = 1e11;

// Seconds with exactly three decimals, so the millisecond date reads back unchanged.
void writeDate(std::string& out, Device::Date date) {
    const std::int64_t ms = date.time_since_epoch().count();
    // Negating as unsigned is defined even for the smallest count. The sign is printed apart
    // because whole seconds can be zero: -500 ms becomes "-0.500".
    const std::uint64_t magnitude = ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%03llu", ms < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000), static_cast<unsigned long long>(magnitude % 1000));
    out.append(buffer);
}

std::optional<Device::Date> readDate(const json::Value& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxSeconds) return std::nullopt;
    // Rounding, not truncation, recovers the millisecond when the decimal has no exact double. The
    // range check above keeps the product within 1e14, far inside 64 bits.
    return Device::Date(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}

void fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

}  // namespace

// The text is assembled by hand to fix the key order and the three decimals of the date.
std::string encode(const std::vector<Device>& devices) {
    if (devices.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& d = devices[i];
        out += "  {\n    \"id\": ";
        json::writeTo(out, d.id);
        out += ",\n    \"name\": ";
        json::writeTo(out, d.name);
        out += ",\n    \"tokenHash\": ";
        json::writeTo(out, d.tokenHash);
        out += ",\n    \"paired\": ";
        writeDate(out, d.paired);
        out += i + 1 < devices.size() ? "\n  },\n" : "\n  }\n";
    }
    out += "]\n";
    return out;
}

// Two levels of failure: a document that is no array gives none and sets the error, while a bad
// element only adds a reason to unreadable and the loop goes on.
std::optional<Entries> decodeEntries(std::string_view bytes, std::string* error) {
    const auto document = json::parse(bytes);
    if (!document) {
        fail(error, "not valid JSON");
        return std::nullopt;
    }
    if (!document->is_array()) {
        fail(error, "not a JSON array");
        return std::nullopt;
    }
    Entries entries;
    entries.devices.reserve(document->size());
    for (std::size_t i = 0; i < document->size(); ++i) {
        const json::Value& element = (*document)[i];
        // Counted from one for the reader: index 1 is reported as "device 2".
        const std::string where = "device " + std::to_string(i + 1);
        if (!element.is_object()) {
            entries.unreadable.push_back(where + " is not an object");
            continue;
        }
        auto id = json::string(element, "id");
        auto name = json::string(element, "name");
        auto tokenHash = json::string(element, "tokenHash");
        if (!id || !name || !tokenHash) {
            entries.unreadable.push_back(where + " lacks a text \"id\", \"name\" or \"tokenHash\"");
            continue;
        }
        const auto member = element.find("paired");
        // A missing key and a date that readDate refuses end in the same reason.
        const auto paired = member == element.end() ? std::nullopt : readDate(*member);
        if (!paired) {
            entries.unreadable.push_back(where + " lacks a usable \"paired\" date");
            continue;
        }
        entries.devices.push_back(Device{.id = std::move(*id), .name = std::move(*name),
                                         .tokenHash = std::move(*tokenHash), .paired = *paired});
    }
    return entries;
}

// The strict form of decodeEntries: a single unreadable element rejects the list, and the first
// reason becomes the error. On success the error string is left untouched.
std::optional<std::vector<Device>> decode(std::string_view bytes, std::string* error) {
    auto entries = decodeEntries(bytes, error);
    if (!entries) return std::nullopt;
    if (!entries->unreadable.empty()) {
        fail(error, entries->unreadable.front());
        return std::nullopt;
    }
    return std::move(entries->devices);
}

}  // namespace DeviceFile

}  // namespace panelwick
