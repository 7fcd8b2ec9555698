// A Wayland compositor of a few globals on a thread of its own, for the platform tests: a
// seat, optionally the virtual-keyboard manager, whose keyboards' requests it records.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-server.h>

#include "platform/common/Fd.hpp"
#include "platform/linux/windows/VirtualKeyboardProtocol.hpp"

namespace panelwick::test {

// Serves Wayland clients on a Unix socket from a background thread, so a test can connect as an
// ordinary client and then look at what arrived. The constructor binds the socket, offers the
// globals and starts the event loop; binding the keyboard manager leads to create, which makes
// keyboards whose requests become Request entries. Those handlers run on the loop's thread while
// the test reads from its own, so the list and the count share one mutex.
inline Fd listeningSocket(const std::string& path) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed so that the path ends in a null: copy writes no terminator and is kept off the last
    // byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 8) != 0)
        return Fd{};
    return fd;
}

class SmallCompositor {
public:
    // What a virtual keyboard was asked, one entry a request.
    struct Request {
        std::string name;  // "keymap", "key", "modifiers"
        std::vector<std::uint32_t> args;
        std::string keymap{};  // the keymap's text, for "keymap"
        bool operator==(const Request&) const = default;
    };

    SmallCompositor(const std::string& path, bool virtualKeyboards) : display_(wl_display_create()) {
        Fd fd = listeningSocket(path);
        if (!fd || wl_display_add_socket_fd(display_, fd.get()) != 0) throw std::runtime_error("no socket");
        // The display owns the descriptor now and closes it when destroyed, so the wrapper must
        // let go of it.
        fd.release();
        wl_global_create(display_, &wl_seat_interface, 5, nullptr, bindSeat);
        if (virtualKeyboards) wl_global_create(display_, &wayland::virtualKeyboardManagerInterface, 1, this, bindManager);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (running_) {
                // Waits at most 20 ms for traffic, so that an idle loop soon sees running_ turn
                // false and stop() can join.
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~SmallCompositor() { stop(); }
    SmallCompositor(const SmallCompositor&) = delete;
    SmallCompositor& operator=(const SmallCompositor&) = delete;

    // Does nothing the second time, as when the destructor follows an explicit call: a null
    // display_ means stopped. The loop uses the display, so the thread is joined first, and the
    // clients go before the display they belong to.
    void stop() {
        if (!display_) return;
        running_ = false;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        display_ = nullptr;
    }

    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int keyboards() {
        std::lock_guard lock(mutex_);
        return keyboards_;
    }

private:
    static SmallCompositor& of(wl_resource* resource) {
        return *static_cast<SmallCompositor*>(wl_resource_get_user_data(resource));
    }
    void record(Request request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }

    static void bindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
        // The seat is only named by the clients here; it sends them nothing.
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    }

    // Reads from offset 0 whatever the descriptor's position, then closes it, as the receiver owns
    // it. The text ends at the first null byte: "abc" sent with its terminator has size 4 in args
    // but is kept as "abc". A failed read gives an empty text.
    static void keymap(wl_client*, wl_resource* r, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        std::string text(size, '\0');
        const ssize_t n = ::pread(fd, text.data(), size, 0);
        ::close(fd);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        of(r).record({"keymap", {format, size}, text.substr(0, text.find('\0'))});
    }
    // The time is left out, as it differs between runs and a test could not compare whole
    // Requests.
    static void key(wl_client*, wl_resource* r, std::uint32_t time, std::uint32_t code, std::uint32_t state) {
        (void)time;
        of(r).record({"key", {code, state}});
    }
    static void modifiers(wl_client*, wl_resource* r, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                          std::uint32_t group) {
        of(r).record({"modifiers", {depressed, latched, locked, group}});
    }
    static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

    // libwayland picks a handler by the request's position in the protocol, so these pointers must
    // keep this order.
    struct KeyboardRequests {
        void (*keymap)(wl_client*, wl_resource*, std::uint32_t, std::int32_t, std::uint32_t);
        void (*key)(wl_client*, wl_resource*, std::uint32_t, std::uint32_t, std::uint32_t);
        void (*modifiers)(wl_client*, wl_resource*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
        void (*destroy)(wl_client*, wl_resource*);
    };
    static constexpr KeyboardRequests keyboardRequests{keymap, key, modifiers, destroy};

    static void create(wl_client* client, wl_resource* manager, wl_resource*, std::uint32_t id) {
        wl_resource* keyboard = wl_resource_create(client, &wayland::virtualKeyboardInterface, 1, id);
        wl_resource_set_implementation(keyboard, &keyboardRequests, &of(manager), nullptr);
        std::lock_guard lock(of(manager).mutex_);
        ++of(manager).keyboards_;
    }
    struct ManagerRequests {
        void (*create)(wl_client*, wl_resource*, wl_resource*, std::uint32_t);
    };
    static constexpr ManagerRequests managerRequests{create};

    static void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* manager = wl_resource_create(client, &wayland::virtualKeyboardManagerInterface, static_cast<int>(version), id);
        wl_resource_set_implementation(manager, &managerRequests, data, nullptr);
    }

    wl_display* display_;
    std::atomic<bool> running_{true};
    // Started in the constructor's body rather than its initialiser list, so the members declared
    // below already exist when the loop first runs.
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Request> requests_;
    // Keyboards made so far; destroying one does not lower it.
    int keyboards_ = 0;
};

}  // namespace panelwick::test
