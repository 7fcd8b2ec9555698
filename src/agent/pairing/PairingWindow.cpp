#include "agent/pairing/PairingWindow.hpp"

#include "core/menu/TerminalText.hpp"
#include "platform/common/Files.hpp"
#include "platform/pairing/QRCode.hpp"

namespace panelwick {

namespace {

constexpr int quietZone = 4;

}  // namespace

PairingWindow::PairingWindow(int fd) {
    // A terminal that went away loses the drawing, nothing more.
    if (files::isTerminal(fd)) write_ = [fd](std::string_view text) { files::writeAll(fd, text); };
}

PairingWindow::PairingWindow(std::function<void(std::string_view)> write) : write_(std::move(write)) {}

std::string PairingWindow::codeLabel(std::string_view code) {
    // "123456" becomes "123 456"; a code of another length is left ungrouped.
    if (code.size() != 6) return std::string(code);
    return std::string(code.substr(0, 3)) + " " + std::string(code.substr(3));
}

std::string PairingWindow::instructions(std::string_view address) {
    return "Scan the square with the Quillaby app (or the camera), name the device and tap Pair. No camera? Open " +
           std::string(address) + " and enter this code. Either works once and expires in two minutes.";
}

std::string PairingWindow::drawing(const QRCode& code) {
    // "▀" in the top module's colour on the bottom module's: black 30/40, bright white 97/107.
    std::string out;
    const int from = -quietZone, to = code.size + quietZone;
    // Each text line covers two module rows. A code of size 21 runs from -4 up to 25, which is 29
    // rows and so 15 lines; the last line's lower half lies at y = 25, just past the quiet zone.
    for (int y = from; y < to; y += 2) {
        for (int x = from; x < to; ++x) {
            const bool top = code.at(x, y), bottom = code.at(x, y + 1);
            out += top ? "\x1b[30m" : "\x1b[97m";
            out += bottom ? "\x1b[40m" : "\x1b[107m";
            out += "\xe2\x96\x80";
        }
        // Resets the colours before the line feed, so they do not spill into the rest of the
        // terminal line.
        out += "\x1b[0m\n";
    }
    return out;
}

void PairingWindow::show(Shown pairing) {
    // Ends an earlier pairing first, so its closing line is printed above the new drawing.
    close();
    if (write_) {
        std::string out = "\nPair a device\n\n";
        // If no QR code can be made for the link, the typed code and address are still printed.
        if (auto code = makeQRCode(pairing.link)) out += drawing(*code) + "\n";
        out += "    " + codeLabel(terminal::cleaned(pairing.code)) + "\n\n";
        out += instructions(terminal::cleaned(pairing.address)) + "\n\n";
        write_(out);
    }
    shown_ = std::move(pairing);
}

void PairingWindow::close() {
    if (!shown_) return;
    shown_.reset();
    if (write_) write_("Pairing window closed.\n");
}

}  // namespace panelwick
