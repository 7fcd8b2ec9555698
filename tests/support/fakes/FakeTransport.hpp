// A transport for tests: listeners that nothing can reach but the test, and connections whose
// peer is the test. Close reports arrive through the scheduler, as on the real transport.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/runtime/Scheduler.hpp"
#include "platform/pairing/Transport.hpp"

namespace panelwick::test {

class FakeConnection final : public Connection, public std::enable_shared_from_this<FakeConnection> {
public:
    FakeConnection(Scheduler& scheduler, IPv4Endpoint peer, IPv4Endpoint local, std::optional<uid_t> user)
        : scheduler_(scheduler), peer_(std::move(peer)), local_(std::move(local)), user_(user) {}

    // What the server sent and the peer has read, all of it, in order.
    std::string sent;
    std::vector<std::string> sends;
    // Where each send's bytes lived: sessions handed one shared frame show one address.
    std::vector<const std::string*> sentFrom;
    bool started = false;
    bool closeRequested = false;  // close() was called
    bool aborted = false;         // abort() was called, or a deadline passed
    std::optional<std::chrono::milliseconds> deadline;
    std::size_t lateSends = 0;  // sends handed over after the end: whoever sent still holds it

    // The peer's side of things.
    void receive(std::string_view bytes) {
        if (state_ != State::open || !started) return;
        auto callback = onData;
        if (callback) callback(bytes);
    }
    void endFromPeer() {
        if (state_ != State::open) return;
        auto callback = onEnd;
        if (callback) callback();
    }
    // The socket failed or the peer reset it.
    void fail(std::error_code why = {ECONNRESET, std::system_category()}) { finish(why); }
    // The deadline set last has passed.
    void expireDeadline() {
        if (deadline) finish({ETIMEDOUT, std::system_category()});
    }

    // A peer that stops reading: from now on sends wait in the queue, holding their bytes.
    void stopReading() { reading_ = false; }
    // Reads everything queued, and from then on every send at once.
    void readAll() {
        reading_ = true;
        auto waiting = std::move(queue_);
        queue_.clear();
        for (auto& bytes : waiting) deliver(std::move(bytes));
        if (closeRequested && state_ == State::open) finish({});
    }

    void start() override { started = true; }
    using Connection::send;
    void send(const SharedBytes& bytes) override {
        if (state_ != State::open) ++lateSends;
        if (state_ != State::open || closeRequested || !bytes || bytes->empty()) return;
        if (!reading_) return queue_.push_back(bytes);
        deliver(bytes);
    }
    std::size_t queuedBytes() const override {
        std::size_t total = 0;
        for (const auto& bytes : queue_) total += bytes->size();
        return total;
    }
    // The queue drains as soon as the peer reads: a close completes on the next scheduler turn.
    void close() override {
        if (state_ != State::open || closeRequested) return;
        closeRequested = true;
        if (queue_.empty()) finish({});
    }
    void abort() override {
        if (state_ == State::closed) return;
        aborted = true;
        finish({ECANCELED, std::system_category()});
    }
    void setDeadline(std::chrono::milliseconds limit) override { deadline = limit; }
    void clearDeadline() override { deadline.reset(); }
    const IPv4Endpoint& peer() const override { return peer_; }
    const IPv4Endpoint& local() const override { return local_; }
    std::optional<uid_t> peerUser() const override { return user_; }
    bool isOpen() const override { return state_ == State::open; }
    bool isClosed() const { return state_ == State::closed; }

private:
    enum class State { open, closed };

    void deliver(SharedBytes bytes) {
        sent += *bytes;
        sends.push_back(*bytes);
        sentFrom.push_back(bytes.get());
    }

    void finish(std::error_code why) {
        if (state_ == State::closed) return;
        state_ = State::closed;
        queue_.clear();
        scheduler_.post([self = shared_from_this(), why] {
            auto callback = std::move(self->onClose);
            self->onClose = nullptr;
            self->onData = nullptr;
            self->onEnd = nullptr;
            if (callback) callback(why);
        });
    }

    Scheduler& scheduler_;
    IPv4Endpoint peer_, local_;
    std::optional<uid_t> user_;
    State state_ = State::open;
    bool reading_ = true;
    std::vector<SharedBytes> queue_;
};

class FakeTransport final : public Transport {
public:
    struct FakeListener;

    explicit FakeTransport(Scheduler& scheduler) : scheduler_(scheduler) {}

    // Set: the next listen() throws it (then it is cleared).
    std::optional<std::error_code> failNextListen;

    std::unique_ptr<Listener> listen(ListenOptions options) override {
        if (failNextListen) {
            auto why = *failNextListen;
            failNextListen.reset();
            throw std::system_error(why);
        }
        auto state = std::make_shared<ListenerState>();
        state->options = std::move(options);
        state->port = state->options.port != 0 ? state->options.port : nextPort_++;
        listeners_.push_back(state);
        return std::make_unique<Handle>(state);
    }

    // Listeners made so far and still open, by "<address>:<port>".
    std::vector<std::string> openListeners() const {
        std::vector<std::string> keys;
        for (const auto& l : listeners_)
            if (!l->closed) keys.push_back(l->options.address + ":" + std::to_string(l->port));
        return keys;
    }
    // The options the open listener on this address and port was made with, or none.
    const ListenOptions* options(const std::string& address, std::uint16_t port) const {
        auto l = find(address, port);
        return l ? &l->options : nullptr;
    }

    // A peer connects to the open listener on `address`:`port`. Gives the connection as the
    // server got it, or none when nothing listens there or the listener refused the peer.
    std::shared_ptr<FakeConnection> connect(const std::string& address, std::uint16_t port, IPv4Endpoint peer,
                                            std::optional<uid_t> user = std::nullopt) {
        auto l = find(address, port);
        if (!l) return nullptr;
        auto connection = std::make_shared<FakeConnection>(scheduler_, std::move(peer), IPv4Endpoint{address, port}, user);
        if (l->options.admit && !l->options.admit(*connection)) {
            connection->abort();
            return nullptr;
        }
        if (!l->options.onConnection) return nullptr;
        l->options.onConnection(connection);
        return connection;
    }

    // The listener on `address`:`port` fails for good with these words.
    void failListener(const std::string& address, std::uint16_t port, const std::string& words) {
        auto l = find(address, port);
        if (!l) return;
        auto callback = l->options.onFailure;
        l->closed = true;
        if (callback) callback(words);
    }

private:
    struct ListenerState {
        ListenOptions options;
        std::uint16_t port = 0;
        bool closed = false;
    };
    struct Handle final : Listener {
        explicit Handle(std::shared_ptr<ListenerState> s) : state(std::move(s)) {}
        ~Handle() override { state->closed = true; }
        std::uint16_t port() const override { return state->port; }
        void close() override { state->closed = true; }
        std::shared_ptr<ListenerState> state;
    };

    std::shared_ptr<ListenerState> find(const std::string& address, std::uint16_t port) const {
        for (const auto& l : listeners_)
            if (!l->closed && l->options.address == address && l->port == port) return l;
        return nullptr;
    }

    Scheduler& scheduler_;
    std::vector<std::shared_ptr<ListenerState>> listeners_;
    std::uint16_t nextPort_ = 40000;
};

}  // namespace panelwick::test
