// What the pairing window and the About panel show when this computer's own browser shows
// them: one JSON object each, read by the page every second.
#pragma once

#include <cstdint>
#include <string>

#include "core/menu/StatusMenu.hpp"

namespace panelwick {

struct PairingPage {
    std::string code{};          // as shown: "123 456"
    std::string instructions{};  // the window's words, with the address to type
    std::int64_t secondsLeft = 0;
    std::string devicesLine{};  // the status menu's devices line
    int qrSize = 0;           // modules per side; 0: no square
    std::string qrModules{};  // row by row, "1" dark, "0" light
};

namespace ScreenWindows {
// {"open":true,"title":"Pair a device","code":"123 456","instructions":...,"secondsLeft":...,
//  "devices":...,"qr":{"size":...,"modules":...}}, the square left out when there is none.
std::string pairing(const PairingPage& page);
// {"open":true,"title":"About Quillaby","name":...,"version":...,"build":...,"credits":[lines]}.
std::string about(const AboutPanel& panel);
}  // namespace ScreenWindows

}  // namespace panelwick
