// QR codes, as the pairing window draws them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace panelwick {

struct QRCode {
    int size = 0;            // modules per side, without the quiet zone
    std::vector<bool> dark;  // row by row, size * size

    // Outside the symbol is light, as the quiet zone around it.
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<std::size_t>(y * size + x)];
    }
};

// The QR code of the text's bytes in byte mode, with medium error correction; none when
// it cannot be made (a text too long for any version).
std::optional<QRCode> makeQRCode(std::string_view text);

}  // namespace panelwick
