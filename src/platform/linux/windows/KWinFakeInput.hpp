// Key presses through KWin's fake input on the Wayland display the environment names.
// KWin offers it only to a program whose desktop entry asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace asio {
class io_context;
}

namespace panelwick {

class KWinFakeInput {
public:
    virtual ~KWinFakeInput() = default;
    // Connects to WAYLAND_DISPLAY and asks KWin for its fake input; the answer is read on
    // `context`, which must outlive the connection. Never waits.
    static std::unique_ptr<KWinFakeInput> connect(asio::io_context& context);
    // Whether KWin granted the fake input.
    virtual bool ready() const = 0;
    // Whether KWin's answer is still awaited.
    virtual bool pending() const = 0;
    // Called on `context` once KWin has answered, granted or not (then ready() tells).
    std::function<void()> onAnswer;
    // Why it is not ready, in the start note's words.
    virtual std::string problem() const = 0;
    // Holds the modifiers (evdev codes), presses and releases the key, lets the modifiers go;
    // false when nothing could be sent.
    virtual bool press(const std::vector<std::uint32_t>& modifiers, std::uint32_t key) = 0;
};

}  // namespace panelwick
