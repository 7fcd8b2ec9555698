// TCP and TLS listeners and connections for the dashboard server. Everything here runs on,
// and calls back on, the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace asio {
class io_context;
}

namespace panelwick {

class TlsCredentials;

// Bytes to send that many connections may hold at once without a copy each (one broadcast
// frame for every dashboard). Never changed once handed to send().
using SharedBytes = std::shared_ptr<const std::string>;

struct IPv4Endpoint {
    std::string address{};  // four decimal numbers joined by "."
    std::uint16_t port = 0;
    bool operator==(const IPv4Endpoint&) const = default;
};

// One accepted connection. Callbacks run on the main thread, never from inside a call made on
// the connection, and are dropped once onClose has run.
class Connection {
public:
    virtual ~Connection() = default;

    // Each read's bytes (up to 65536).
    std::function<void(std::string_view bytes)> onData;
    // The peer has ended its side; nothing more is read, and queued and later sends still go out.
    std::function<void()> onEnd;
    // The connection is finished, once: no error after close() completed; otherwise why it
    // ended, in std::system_category: ECANCELED after abort(), ETIMEDOUT after a deadline,
    // ENOBUFS when the write queue overflowed, or the socket's own error.
    std::function<void(std::error_code)> onClose;

    // Starts reading; set the callbacks first.
    virtual void start() = 0;
    // Sends the bytes, holding them (not a copy) until written: at once when nothing waits
    // and the system takes them all, else after what is queued. Past the write-queue cap
    // (bytes not yet written, beyond the one message being written) the connection is
    // dropped instead. Ignored once closing.
    virtual void send(const SharedBytes& bytes) = 0;
    void send(std::string bytes) { send(std::make_shared<const std::string>(std::move(bytes))); }
    // Bytes handed to send() and not yet taken by the system; 0 once closed.
    virtual std::size_t queuedBytes() const = 0;
    // Graceful close: sends what is queued, then ends our side and closes. Later sends are ignored.
    virtual void close() = 0;
    // Closes at once; what is queued is dropped.
    virtual void abort() = 0;
    // Aborts the connection (timed_out) unless cleared or set anew within `limit`.
    virtual void setDeadline(std::chrono::milliseconds limit) = 0;
    virtual void clearDeadline() = 0;

    virtual const IPv4Endpoint& peer() const = 0;
    virtual const IPv4Endpoint& local() const = 0;
    // The user owning the peer's socket when the peer is a process on this machine in our own
    // network namespace (a loopback peer); none otherwise or when it cannot be told.
    virtual std::optional<uid_t> peerUser() const = 0;
    // False once closing or closed.
    virtual bool isOpen() const = 0;
};

struct ConnectionLimits {
    std::size_t maxQueuedBytes = 16 << 20;
    std::chrono::milliseconds handshakeLimit{10'000};  // TLS: the handshake must end within it
    std::chrono::milliseconds lingerLimit{5'000};      // after close(): waiting for the peer to end
};

struct ListenOptions {
    std::string address{};  // the local IPv4 address to bind
    std::uint16_t port = 0;  // 0 picks a free port (see Listener::port)
    // With an identity the listener speaks TLS (1.2 at least); without, plain TCP.
    std::shared_ptr<const TlsCredentials> identity{};
    // Asked about each new connection before anything is read or sent (before the handshake);
    // false closes it unanswered. Unset admits every connection.
    std::function<bool(const Connection&)> admit{};
    // An admitted connection, after its handshake when TLS. Call start() to read.
    std::function<void(std::shared_ptr<Connection>)> onConnection{};
    // The listener has stopped for good, with the system's words for why. Passing shortages
    // (descriptors, buffers) and aborted handshakes of single peers never stop it.
    std::function<void(const std::string&)> onFailure{};
    ConnectionLimits limits{};
};

class Listener {
public:
    // Destroying the listener stops accepting; connections already handed out live on.
    virtual ~Listener() = default;
    virtual std::uint16_t port() const = 0;
    virtual void close() = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Binds (SO_REUSEADDR only) and starts accepting. Throws std::system_error when the
    // address is not IPv4 or cannot be bound, std::invalid_argument when the identity is unusable.
    virtual std::unique_ptr<Listener> listen(ListenOptions options) = 0;
};

// Asio sockets on `context`, which the main thread runs and which outlives the transport, its
// listeners and connections.
std::unique_ptr<Transport> makeLinuxTransport(asio::io_context& context);

}  // namespace panelwick
