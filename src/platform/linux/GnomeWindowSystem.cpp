/*
 * Answers for GNOME with the absent window system, whatever arguments it is given.
 */
#include "platform/WindowSystem.hpp"

namespace panelwick {

std::unique_ptr<WindowSystem> makeGnomeWindowSystem(asio::io_context&, std::string, std::string) {
    return makeAbsentWindowSystem("Windows: this GNOME session offers no window control yet");
}

}  // namespace panelwick
