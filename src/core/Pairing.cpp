/*
 * Keeps the device list given at construction and a pending_ value that cancel() empties. The
 * other functions here give fixed answers that depend on neither their arguments nor that state.
 */
#include "core/Pairing.hpp"

// First cut: declarations settled, behaviour follows.
namespace panelwick {

// Taken by value and then moved, so a caller that hands over a temporary list pays for no copy.
Pairing::Pairing(std::vector<Device> devices) : devices_(std::move(devices)) {}

std::string Pairing::begin(Instant, RandomSource&) { return "000000"; }

std::optional<Pairing::Redeemed> Pairing::redeem(std::string_view, std::string_view, Instant, WallTime,
                                                 RandomSource&) {
    return std::nullopt;
}

std::optional<Device> Pairing::device(std::string_view) const { return std::nullopt; }

bool Pairing::revoke(std::string_view) { return false; }

std::optional<std::string> Pairing::ticket(Instant) const { return std::nullopt; }

bool Pairing::isPairing(Instant) const { return false; }

// Resetting an already empty pending_ changes nothing, so this may be called repeatedly.
void Pairing::cancel() { pending_.reset(); }

bool Pairing::isTicket(std::string_view) { return false; }

bool Pairing::constantTimeEqual(std::string_view, std::string_view) { return false; }

std::string Pairing::cleanName(std::string_view) { return "Device"; }

std::string Pairing::hash(std::string_view) { return {}; }

namespace DeviceFile {
std::string encode(const std::vector<Device>&) { return "[]\n"; }
std::optional<std::vector<Device>> decode(std::string_view, std::string*) { return std::nullopt; }
}  // namespace DeviceFile

}  // namespace panelwick
