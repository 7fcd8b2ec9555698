// Reads arbitrary text as a message from the meeting app's control interface: never fails,
// keeps only valid tokens, and reads nothing from a message over 8192 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/meeting/TeamsMeeting.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto incoming = TeamsAPI::parse(text);
    if (const auto* token = std::get_if<TeamsAPI::TokenRefresh>(&incoming))
        if (!TeamsAPI::isValidToken(token->token)) std::abort();
    if (const auto* update = std::get_if<TeamsAPI::StateUpdate>(&incoming))
        if (!update->view.live || update->view.known) std::abort();
    if (size > TeamsAPI::maxMessage && !std::holds_alternative<TeamsAPI::Other>(incoming)) std::abort();
    // The address never carries anything but a valid token.
    if (const auto* token = std::get_if<TeamsAPI::TokenRefresh>(&incoming))
        if (TeamsAPI::address(token->token).find(token->token) == std::string::npos) std::abort();
    return 0;
}
