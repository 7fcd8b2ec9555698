// Pairing links as a device reads them: any text gives a link or none, and a link read
// back from its own text is the same link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pairing/PairingLink.hpp"
#include "core/pairing/SelfCertificate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)panelwick::SelfCertificate::isUsable(text);
    const auto link = panelwick::PairingLink::parse(text);
    if (!link) return 0;
    if (panelwick::PairingLink::parse(link->text()) != link) std::abort();
    if (panelwick::PairingLink::parse(link->remembered().text()) != link->remembered()) std::abort();
    return 0;
}
