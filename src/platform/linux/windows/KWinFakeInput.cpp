/*
 * Types key chords into KWin by marshalling fake input requests from an interface table written
 * out by hand. Construction opens the connection and returns; once KWin greets, the callback looks
 * through the globals, binds and authenticates the input, then reports through onAnswer. Readiness
 * is worked out anew at each call from the bound proxy, the connection and the listed globals, so
 * a press is refused after any of them goes.
 */
#include "platform/linux/windows/KWinFakeInput.hpp"

#include "platform/linux/windows/WaylandConnection.hpp"

#include <asio.hpp>
#include <optional>
#include <wayland-client.h>

namespace panelwick {

namespace {

// org_kde_kwin_fake_input as its protocol description lists the requests; it sends no
// events. Version 4 brought keyboard_key, which takes evdev codes.
constexpr std::uint32_t keyboardVersion = 4;
// Opcodes are positions in fakeInputRequests, so its entries must keep their order: keyboard_key
// is the eleventh, hence 10.
constexpr std::uint32_t authenticateRequest = 0, keyboardKeyRequest = 10;
// wl_message wants a mutable array; none of these arguments is an object.
const wl_interface* noTypes[3] = {nullptr, nullptr, nullptr};
// A leading digit is the version that introduced the request, the letters its arguments: "4uu" is
// two unsigned integers since version 4.
const wl_message fakeInputRequests[] = {
    {"authenticate", "ss", noTypes},
    {"pointer_motion", "ff", noTypes},
    {"button", "uu", noTypes},
    {"axis", "uf", noTypes},
    {"touch_down", "2uff", noTypes},
    {"touch_motion", "2uff", noTypes},
    {"touch_up", "2u", noTypes},
    {"touch_cancel", "2", noTypes},
    {"touch_frame", "2", noTypes},
    {"pointer_motion_absolute", "3ff", noTypes},
    {"keyboard_key", "4uu", noTypes},
};
const wl_interface fakeInputInterface = {
    "org_kde_kwin_fake_input", static_cast<int>(keyboardVersion), 11, fakeInputRequests, 0, nullptr,
};

// Answered on the loop rather than within a bounded wait: before KWin greets a client it
// reads the client's whole executable to find its desktop entry, which takes over a second
// for a large binary.
class WaylandFakeInput final : public KWinFakeInput {
public:
    explicit WaylandFakeInput(asio::io_context& context) : alive_(std::make_shared<int>(0)) {
        // The callback holds a bare this, so it first checks that alive_, which goes with this
        // object, still exists.
        connection_ = WaylandConnection::open(context, std::nullopt, [weak = std::weak_ptr<int>(alive_), this] {
            if (!weak.expired()) greeted();
        });
        problem_ = connection_ ? "KWin has not answered yet" : "no Wayland display to send keys on";
    }

    ~WaylandFakeInput() override {
        // Runs before the members are destroyed, so connection_ is still held here.
        if (input_) wl_proxy_destroy(input_);
    }

    bool ready() const override { return input_ && alive() && stillOffered(); }
    bool pending() const override { return connection_ && !connection_->greeted() && alive(); }
    std::string problem() const override {
        if (connection_ && !alive()) return "the Wayland display went away";
        if (input_ && !stillOffered()) return "KWin took its fake input back";
        return problem_;
    }

    bool press(const std::vector<std::uint32_t>& modifiers, std::uint32_t key) override {
        if (!ready()) return false;
        for (auto code : modifiers) send(code, 1);
        send(key, 1);
        send(key, 0);
        // Released in reverse: modifiers {29, 42} with key 20 give 29, 42, 20 down, then 20, 42,
        // 29 up.
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) send(*it, 0);
        return connection_->flush();
    }

private:
    bool alive() const { return connection_ && connection_->alive(); }

    // Matched by the global's number, not its interface, since the proxy belongs to that one
    // offer.
    bool stillOffered() const {
        for (const auto& g : connection_->globals())
            if (g.name == inputName_) return true;
        return false;
    }

    void greeted() {
        for (const auto& g : connection_->globals()) {
            if (g.interface != fakeInputInterface.name || g.version < keyboardVersion) continue;
            // Bound at 4 even when KWin offers more, as the table describes nothing newer.
            input_ = connection_->bind(fakeInputInterface, keyboardVersion);
            inputName_ = g.name;
            break;
        }
        if (!input_) {
            problem_ = "KWin grants its fake input only to the installed Quillaby, whose desktop entry asks for it";
        } else {
            wl_proxy_marshal_flags(input_, authenticateRequest, nullptr, wl_proxy_get_version(input_), 0, "Quillaby",
                                   "Types the shortcuts a dashboard asks for");
            problem_.clear();
            (void)connection_->flush();
        }
        // Comes last, so ready() and problem() already hold the outcome.
        if (onAnswer) onAnswer();
    }

    void send(std::uint32_t code, std::uint32_t state) {
        wl_proxy_marshal_flags(input_, keyboardKeyRequest, nullptr, wl_proxy_get_version(input_), 0, code, state);
    }

    std::shared_ptr<int> alive_;
    std::shared_ptr<WaylandConnection> connection_;
    wl_proxy* input_ = nullptr;
    std::uint32_t inputName_ = 0;
    std::string problem_;
};

}  // namespace

std::unique_ptr<KWinFakeInput> KWinFakeInput::connect(asio::io_context& context) {
    return std::make_unique<WaylandFakeInput>(context);
}

}  // namespace panelwick
