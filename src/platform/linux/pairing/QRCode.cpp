#include "platform/pairing/QRCode.hpp"

#include <climits>
#include <memory>

#include <qrencode.h>

#include "platform/common/LateLibrary.hpp"

namespace panelwick {

namespace {

// The encoder, loaded at the first pairing code drawn.
struct QREncode {
#define PANELWICK_QRENCODE_FUNCTIONS(X) X(QRcode_encodeData) X(QRcode_free)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_QRENCODE_FUNCTIONS)
#undef PANELWICK_QRENCODE_FUNCTIONS
};

}  // namespace

std::optional<QRCode> makeQRCode(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return std::nullopt;
    const QREncode* qr = late::load<QREncode>("libqrencode.so.4");
    if (!qr) return std::nullopt;
    std::unique_ptr<::QRcode, decltype(&QRcode_free)> encoded(
        qr->QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                              QR_ECLEVEL_M),
        qr->QRcode_free);
    if (!encoded || encoded->width <= 0) return std::nullopt;
    QRCode code;
    code.size = encoded->width;
    const auto count = static_cast<std::size_t>(code.size) * static_cast<std::size_t>(code.size);
    code.dark.resize(count);
    // Bit 0 of each byte is the module's colour; the others say what the module is for.
    for (std::size_t i = 0; i < count; ++i) code.dark[i] = encoded->data[i] & 1;
    return code;
}

}  // namespace panelwick
