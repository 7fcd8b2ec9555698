// The window that shows a pairing's code, address and QR code, in the terminal the agent runs
// in (this computer's browser shows it as a page of the loopback dashboard). With no terminal
// nothing is drawn, and the code and link go nowhere else (never to a log).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

struct QRCode;

class PairingWindow {
public:
    struct Shown {
        std::string code;
        std::string address;  // "https://<host>:<port>/"
        std::string link;     // the QR code's text
        bool operator==(const Shown&) const = default;
    };

    // Draws on `fd` when it is a terminal; otherwise shows nothing.
    explicit PairingWindow(int fd = 1);  // standard output
    // Draws through `write` as on a terminal.
    explicit PairingWindow(std::function<void(std::string_view)> write);
    virtual ~PairingWindow() = default;
    PairingWindow(const PairingWindow&) = delete;
    PairingWindow& operator=(const PairingWindow&) = delete;

    // Shows the pairing, replacing what was shown.
    virtual void show(Shown pairing);
    // Closes and forgets the window; nothing when none is shown.
    virtual void close();
    const std::optional<Shown>& shown() const { return shown_; }

    // "123 456".
    static std::string codeLabel(std::string_view code);
    static std::string instructions(std::string_view address);
    // The code in half blocks, two modules a line, dark on light with a four-module quiet
    // zone, each line in explicit colours so that a dark terminal does not invert it.
    static std::string drawing(const QRCode& code);

protected:
    std::optional<Shown> shown_;

private:
    std::function<void(std::string_view)> write_;
};

}  // namespace panelwick
