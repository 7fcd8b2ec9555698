// Readers of the Linux kernel's routing and neighbour tables, the counterparts of the
// route and arp tools' output. Total: text of an unexpected shape gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panelwick::ProcNet {

// The gateway (dotted IPv4) of the interface's default route in /proc/net/route: a row
// for the interface with destination and mask 0, flags up and gateway, and a non-zero
// gateway. Of several, the lowest metric wins; the first on a tie.
std::optional<std::string> gateway(std::string_view routeTable, std::string_view interface);

// The hardware address (normal form) of `address` on `interface` in /proc/net/arp. Only a
// completed entry counts: flags with "complete" set and an address other than all zeros.
std::optional<std::string> hardwareAddress(std::string_view arpTable, std::string_view address,
                                           std::string_view interface);

}  // namespace panelwick::ProcNet
