#include "platform/WindowSystem.hpp"

namespace panelwick {

std::unique_ptr<WindowSystem> makeSwayWindowSystem(asio::io_context&, std::string) {
    return makeAbsentWindowSystem("Windows: this sway session offers no window control yet");
}

}  // namespace panelwick
