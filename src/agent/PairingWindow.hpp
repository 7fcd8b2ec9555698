// The window that shows a pairing's code, address and link.
#pragma once

#include <optional>
#include <string>

namespace panelwick {

class PairingWindow {
public:
    struct Shown {
        std::string code;
        std::string address;  // "https://<host>:<port>/"
        std::string link;     // the QR code's text
        bool operator==(const Shown&) const = default;
    };

    // No window until a pairing is started.
    PairingWindow() = default;
    virtual ~PairingWindow() = default;
    PairingWindow(const PairingWindow&) = delete;
    PairingWindow& operator=(const PairingWindow&) = delete;

    // Shows the pairing, replacing what was shown.
    virtual void show(Shown pairing);
    // Closes and forgets the window; nothing when none is shown.
    virtual void close();
    const std::optional<Shown>& shown() const { return shown_; }

protected:
    std::optional<Shown> shown_;
};

}  // namespace panelwick
