/*
 * Answers for a desktop whose windows cannot be reached: queries give empty, none or zero, and
 * actions report that nothing was done. The only state is the note given at construction, which
 * startNote() hands back.
 */
#include "platform/windows/WindowSystem.hpp"

namespace panelwick {

namespace {

class AbsentWindowSystem final : public WindowSystem {
public:
    explicit AbsentWindowSystem(std::string note) : note_(std::move(note)) {}
    bool isTrusted() override { return false; }
    std::vector<DesktopWindow> windows() override { return {}; }
    std::optional<std::uint64_t> activeWindow() override { return std::nullopt; }
    bool activate(std::uint64_t) override { return false; }
    bool minimise(std::uint64_t) override { return false; }
    std::optional<int> currentDesktop() override { return std::nullopt; }
    int desktopCount() override { return 0; }
    bool showDesktop(int) override { return false; }
    // The same answer the GNOME window system gives while its shell is not trusted.
    Keys sendKeys(int, const KeyChord&) override { return Keys::noKeyboard; }
    bool canSendKeys() override { return false; }
    std::string startNote() override { return note_; }

private:
    std::string note_;
};

}  // namespace

std::unique_ptr<WindowSystem> makeAbsentWindowSystem(std::string note) {
    return std::make_unique<AbsentWindowSystem>(std::move(note));
}

}  // namespace panelwick
