// A WebSocket client for a local app's control interface on the loopback address. Everything
// here runs on, and calls back on, the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace asio {
class io_context;
}

namespace panelwick {

class RandomSource;

class WebSocketConnection {
public:
    enum class State {
        preparing,  // connecting and shaking hands
        ready,      // messages can go both ways
        waiting,    // nothing listens at the address (the connection was refused)
        failed,     // the handshake failed, or the connection broke or was closed by the peer
        cancelled,  // cancel() was called
    };

    virtual ~WebSocketConnection() = default;

    // Each state as it is reached; waiting, failed and cancelled are final and come once.
    // Never called from inside a call made on the connection.
    std::function<void(State)> onState;

    // Connects; set onState first.
    virtual void start() = 0;
    // Arms one receive: `done` gets the next whole data message (as received, not checked as
    // UTF-8; one over the limit is skipped), or none with `ended` true once the connection has
    // ended; it never gets both.
    // Until a receive is armed nothing more is read from the socket, so a peer that floods us
    // waits. Pings are answered while reading. One receive at a time; a second one replaces
    // the first without calling it.
    virtual void receive(std::function<void(std::optional<std::string> message, bool ended)> done) = 0;
    // Queues one text message; ignored unless ready.
    virtual void send(std::string text) = 0;
    // Closes at once; reports cancelled (unless already ended) and calls no pending receive.
    virtual void cancel() = 0;
};

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // A connection to a "ws://127.0.0.1:<port>[/path][?query]" address, not yet started.
    // Only the IPv4 loopback address is accepted: any other address gives a connection that
    // fails as soon as it starts; so does one whose other end another user's process holds.
    virtual std::shared_ptr<WebSocketConnection> connect(const std::string& address) = 0;
};

struct WebSocketLimits {
    std::size_t maxMessage = 8192;       // a longer message is skipped as it arrives
    std::size_t maxHandshake = 8192;     // the server's response head
    int handshakeSeconds = 10;           // from connecting to the accepted handshake
    // Bytes waiting to be written (our messages and pongs) while the peer does not read;
    // past it the connection fails.
    std::size_t maxQueued = 64 * 1024;
};

// Asio on `context` (run by the main thread, outliving the client and its connections); frame
// masks and handshake keys come from `random`.
std::unique_ptr<WebSocketClient> makeLinuxWebSocketClient(asio::io_context& context, RandomSource& random,
                                                          WebSocketLimits limits = {});

}  // namespace panelwick
