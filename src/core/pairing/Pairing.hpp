// Device pairing: the paired devices, the one pairing under way, and devices.json.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Random.hpp"

namespace panelwick {

// One paired phone, tablet or browser.
struct Device {
    // Wall-clock date, kept to the millisecond (what devices.json holds exactly).
    using Date = std::chrono::sys_time<std::chrono::milliseconds>;

    std::string id;         // 16 lower-case hex characters from 8 random bytes
    std::string name;       // as cleaned by Pairing::cleanName: never empty
    std::string tokenHash;  // Pairing::hash of the device's token: 64 lower-case hex
    Date paired{};          // when the pairing succeeded

    bool operator==(const Device&) const = default;
};

// The paired devices and at most one pending pairing. A plain value, used on the
// main thread only. Expiry runs on the monotonic clock the caller passes in, so a
// change of the wall clock never extends or cuts a pairing short.
class Pairing {
public:
    using Instant = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::chrono::seconds codeLifetime{120};
    static constexpr int maxAttempts = 5;

    struct Redeemed {
        Device device;
        std::string token;  // 43 characters of URL-safe Base64; handed out once, never stored
    };

    Pairing() = default;
    // The remembered devices, nothing pending.
    explicit Pairing(std::vector<Device> devices);

    // In the order paired; changes only through redeem and revoke.
    const std::vector<Device>& devices() const { return devices_; }

    // Starts a pairing (replacing any pending one) valid until now + codeLifetime with
    // maxAttempts wrong tries. Draws the code first (uniform 0...999999, no modulo bias),
    // then 16 ticket bytes. Returns the six-digit code, zero-padded.
    std::string begin(Instant now, RandomSource&);

    // Redeems the text a device sent, a code or a ticket. None when nothing is pending,
    // the pairing has expired (now >= expiry; it is dropped), or the text matches neither
    // (one try used; the last allowed wrong try drops the pairing). On a match the
    // pairing is spent, and a device named cleanName(name), paired at `date`, is
    // appended with a fresh token (32 random bytes, drawn before the 8 id bytes).
    std::optional<Redeemed> redeem(std::string_view codeOrTicket, std::string_view name, Instant now,
                                   WallTime date, RandomSource&);

    // The device whose token this is; none for a token shorter than 20 or longer than
    // 128 bytes (not hashed), or matching no device.
    std::optional<Device> device(std::string_view token) const;

    // Removes every device with this id; true when any was removed.
    bool revoke(std::string_view id);

    // The pending ticket while a pairing is pending and unexpired.
    std::optional<std::string> ticket(Instant now) const;
    bool isPairing(Instant now) const;
    // Drops the pending pairing.
    void cancel();

    // Exactly 32 bytes, each 0-9 or a-f.
    static bool isTicket(std::string_view);
    // Whether the two byte strings are equal. Unequal lengths answer at once (lengths are
    // not secret here); equal lengths are compared over every byte without stopping early.
    static bool constantTimeEqual(std::string_view, std::string_view);
    // The name as stored: control (Cc) and format (Cf) characters removed (zero-width
    // joiner and non-joiner kept: emoji and scripts need them), invalid UTF-8 repaired,
    // the first 40 Unicode scalars kept, space separators trimmed, "Device" when empty.
    static std::string cleanName(std::string_view);
    // SHA-256 of the text's bytes in lower-case hex (64 characters).
    static std::string hash(std::string_view);

private:
    struct Pending {
        std::string code;
        std::string ticket;
        Instant expires;
        int attemptsLeft = 0;
    };

    std::vector<Device> devices_;
    std::optional<Pending> pending_;
};

// The contents of devices.json: a pretty-printed JSON array of objects with the keys
// "id", "name", "tokenHash" (strings) and "paired" (seconds since 1970, with fraction),
// in that order.
namespace DeviceFile {
std::string encode(const std::vector<Device>&);
// The devices, in file order; an empty array gives an empty list. None when the bytes
// are not such an array (not JSON, not an array, any element lacking a key or holding
// one of the wrong type, a date out of range): the whole file is rejected. `error`, when
// given, then receives a short reason.
std::optional<std::vector<Device>> decode(std::string_view bytes, std::string* error = nullptr);
// Each element on its own: the devices that read, in file order, and for every element that
// does not, why ("device 2 lacks ..."). None, with `error`, when the bytes are not a JSON array.
struct Entries {
    std::vector<Device> devices;
    std::vector<std::string> unreadable;
};
std::optional<Entries> decodeEntries(std::string_view bytes, std::string* error = nullptr);
}  // namespace DeviceFile

}  // namespace panelwick
