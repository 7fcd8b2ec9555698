#include "platform/WindowSystem.hpp"

namespace panelwick {

std::unique_ptr<WindowSystem> makeKWinWindowSystem(asio::io_context&) {
    return makeAbsentWindowSystem("Windows: this Plasma session offers no window control yet");
}

}  // namespace panelwick
