// Readers of the network tools' and the kernel tables' text: total on any input, and
// every hardware address they give is in normal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/pairing/NetworkPolicy.hpp"
#include "core/pairing/ProcNet.hpp"

namespace {

using namespace panelwick;

void checkHardware(const std::optional<std::string>& address) {
    if (address && NetworkPolicy::normalisedHardwareAddress(*address) != address) std::abort();
}

void checkGateway(const std::optional<std::string>& gateway) {
    if (gateway && !NetworkPolicy::isIPv4(*gateway)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line doubles as the interface and address asked for.
    const std::string_view head = text.substr(0, text.find('\n'));
    const std::string_view interface = head.substr(0, 16);
    const std::string_view address = head.substr(head.size() > 16 ? 16 : head.size());

    checkGateway(NetworkPolicy::gatewayFromRoute(text));
    checkGateway(NetworkPolicy::gatewayFromNetstat(text, interface));
    checkHardware(NetworkPolicy::hardwareAddressFromArp(text));
    checkHardware(NetworkPolicy::hardwareAddressFromArpTable(text, address, interface));
    checkHardware(NetworkPolicy::hardwareAddressFromSignature(text));
    checkHardware(NetworkPolicy::normalisedHardwareAddress(text));
    checkGateway(ProcNet::gateway(text, interface));
    checkHardware(ProcNet::hardwareAddress(text, address, interface));
    if (NetworkPolicy::isIPv4(text) != NetworkPolicy::octets(text).has_value()) std::abort();
    (void)NetworkPolicy::onSameNetwork(head, address, interface);
    return 0;
}
