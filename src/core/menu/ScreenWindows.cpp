/*
 * Builds the JSON text for the pairing page and the About panel from plain values, keeping no
 * state between calls.
 */
#include "core/menu/ScreenWindows.hpp"

#include "core/base/Json.hpp"

namespace panelwick {

namespace ScreenWindows {

std::string pairing(const PairingPage& page) {
    json::Value out = {
        {"open", true},
        {"title", "Pair a device"},
        {"code", page.code},
        {"instructions", page.instructions},
        {"secondsLeft", page.secondsLeft < 0 ? 0 : page.secondsLeft},
        {"devices", page.devicesLine},
    };
    // The square goes out only when the string holds one character per module: size 21 needs 441.
    // The positive test comes first because a negative size would turn huge in the unsigned cast.
    if (page.qrSize > 0 && page.qrModules.size() == static_cast<std::size_t>(page.qrSize) * static_cast<std::size_t>(page.qrSize))
        out["qr"] = {{"size", page.qrSize}, {"modules", page.qrModules}};
    return json::write(out);
}

std::string about(const AboutPanel& panel) {
    json::Value lines = json::Value::array();
    std::string_view rest = panel.credits;
    while (true) {
        // Without a line feed substr takes all that is left, so "a\nb" gives two lines and empty
        // credits give one empty line.
        const auto end = rest.find('\n');
        lines.push_back(std::string(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return json::write({{"open", true},
                        {"title", "About " + panel.name},
                        {"name", panel.name},
                        {"version", panel.version},
                        {"build", panel.build},
                        {"credits", lines}});
}

}  // namespace ScreenWindows

}  // namespace panelwick
