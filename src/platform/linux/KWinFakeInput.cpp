#include "platform/linux/KWinFakeInput.hpp"

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds replyLimit{250};

// org_kde_kwin_fake_input as its protocol description lists the requests; it sends no
// events. Version 4 brought keyboard_key, which takes evdev codes.
constexpr std::uint32_t keyboardVersion = 4;
constexpr std::uint32_t authenticateRequest = 0, keyboardKeyRequest = 10;
// wl_message wants a mutable array; none of these arguments is an object.
const wl_interface* noTypes[3] = {nullptr, nullptr, nullptr};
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

class WaylandFakeInput final : public KWinFakeInput {
public:
    WaylandFakeInput() {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            problem_ = "no Wayland display to send keys on";
            return;
        }
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener{.global = &WaylandFakeInput::onGlobal,
                                                   .global_remove = &WaylandFakeInput::onGlobalRemove};
        wl_registry_add_listener(registry_, &listener, this);
        if (!roundtrip()) {
            problem_ = "the Wayland display did not answer";
            return;
        }
        if (!input_) {
            problem_ = "KWin grants its fake input only to the installed Quillaby, whose desktop entry asks for it";
            return;
        }
        wl_proxy_marshal_flags(input_, authenticateRequest, nullptr, wl_proxy_get_version(input_), 0, "Quillaby",
                               "Types the shortcuts a dashboard asks for");
        if (!roundtrip()) {
            problem_ = "the Wayland display did not answer";
            wl_proxy_destroy(input_);
            input_ = nullptr;
        }
    }

    ~WaylandFakeInput() override {
        if (input_) wl_proxy_destroy(input_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    bool ready() const override { return input_ != nullptr && !wl_display_get_error(display_); }
    std::string problem() const override { return problem_; }

    bool press(const std::vector<std::uint32_t>& modifiers, std::uint32_t key) override {
        if (!ready()) return false;
        drain();
        for (auto code : modifiers) send(code, 1);
        send(key, 1);
        send(key, 0);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) send(*it, 0);
        return wl_display_flush(display_) >= 0 && !wl_display_get_error(display_);
    }

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* self = static_cast<WaylandFakeInput*>(data);
        if (self->input_ || std::strcmp(interface, fakeInputInterface.name) != 0 || version < keyboardVersion) return;
        self->input_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &fakeInputInterface, keyboardVersion));
        self->inputName_ = name;
    }

    static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* self = static_cast<WaylandFakeInput*>(data);
        if (self->input_ && name == self->inputName_) {
            wl_proxy_destroy(self->input_);
            self->input_ = nullptr;
        }
    }

    void send(std::uint32_t code, std::uint32_t state) {
        wl_proxy_marshal_flags(input_, keyboardKeyRequest, nullptr, wl_proxy_get_version(input_), 0, code, state);
    }

    // A sync request answered, handling what arrives before it; bounded by the deadline.
    bool roundtrip() {
        bool done = false;
        wl_callback* callback = wl_display_sync(display_);
        static const wl_callback_listener listener{.done = [](void* data, wl_callback*, std::uint32_t) {
            *static_cast<bool*>(data) = true;
        }};
        wl_callback_add_listener(callback, &listener, &done);
        const auto deadline = Clock::now() + replyLimit;
        while (!done && wl_display_get_error(display_) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !readOnce(static_cast<int>(left.count()) + 1)) break;
        }
        wl_callback_destroy(callback);
        return done;
    }

    // Reads and handles what the display sent, waiting at most `milliseconds`.
    bool readOnce(int milliseconds) {
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) return false;
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return false;
        }
        pollfd p{.fd = wl_display_get_fd(display_), .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, milliseconds) <= 0) {
            wl_display_cancel_read(display_);
            return true;
        }
        if (wl_display_read_events(display_) < 0) return false;
        return wl_display_dispatch_pending(display_) >= 0;
    }

    // Events that came meanwhile (new outputs and the like) are handled, never left to pile up.
    void drain() { readOnce(0); }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_proxy* input_ = nullptr;
    std::uint32_t inputName_ = 0;
    std::string problem_;
};

}  // namespace

std::unique_ptr<KWinFakeInput> KWinFakeInput::connect() { return std::make_unique<WaylandFakeInput>(); }

}  // namespace panelwick
