// WebSocket framing (RFC 6455). The server side, as far as the dashboard needs it:
// unfragmented frames, masked client frames, text as the only data frame and client
// payloads of at most 4096 bytes. The client side, as far as the meeting app's control
// interface needs it: the opening handshake, masked frames out (the client encoder), and
// whole messages in (fragments joined) up to a size the caller sets. Frame bytes are held
// in std::string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace panelwick::WebSocket {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

std::uint8_t rawValue(Opcode);
// None for the values RFC 6455 reserves (0x3 to 0x7, 0xB to 0xF) and anything larger.
std::optional<Opcode> opcodeFromRaw(std::uint8_t);

// One frame received from a client.
struct TextFrame {
    std::string text;  // valid UTF-8
    bool operator==(const TextFrame&) const = default;
};
struct PingFrame {
    std::string payload;  // the unmasked bytes, to be sent back in the pong
    bool operator==(const PingFrame&) const = default;
};
struct PongFrame {
    bool operator==(const PongFrame&) const = default;
};
struct CloseFrame {
    bool operator==(const CloseFrame&) const = default;
};
using Frame = std::variant<TextFrame, PingFrame, PongFrame, CloseFrame>;

// What the decoder throws; the connection is dropped, with no close handshake.
class ProtocolError : public std::exception {
public:
    enum class Kind {
        unmasked,     // a client frame without the mask bit
        tooLarge,     // a payload over 4096 bytes, or the 64-bit length form
        unsupported,  // a fragment, a reserved bit or opcode, binary, continuation, invalid UTF-8 text
    };
    explicit ProtocolError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

private:
    Kind kind_;
};

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string acceptKey(std::string_view clientKey);

// One unmasked server frame, length in its shortest form.
std::string encode(Opcode, std::string_view payload);
// A text frame of the text's UTF-8 bytes.
std::string encode(std::string_view text);

// One masked client frame, final, length in its shortest form. The caller draws `mask`
// afresh for each frame; Core has no random source of its own.
using Mask = std::array<std::uint8_t, 4>;
std::string encodeClient(Opcode, std::string_view payload, Mask mask);

// Turns a client's byte stream into frames. One per connection.
class Decoder {
public:
    static constexpr std::size_t maxPayload = 4096;

    // Appends the bytes and returns every frame they complete, in order. Throws
    // ProtocolError on the first bad frame; the decoder is not used after that.
    std::vector<Frame> feed(std::string_view bytes);

    // The bytes received and not yet decoded: at most one incomplete frame.
    const std::string& buffer() const { return buffer_; }

private:
    // One frame from `data` at `offset`, moving `offset` past it; none when more
    // bytes are needed.
    static std::optional<Frame> next(std::string_view data, std::size_t& offset);

    std::string buffer_;
};

// ---- The client side

// The opening request for `target` ("/?query") on `host` ("127.0.0.1:8124"); `key` is the
// base64 of 16 random bytes.
std::string clientRequest(std::string_view host, std::string_view target, std::string_view key);
// Whether a server's response head (status line and headers, up to the blank line) completes
// the handshake for `key`: status 101, Upgrade websocket, Connection upgrade, the matching
// Sec-WebSocket-Accept, and no extension or subprotocol we did not ask for.
bool acceptsHandshake(std::string_view head, std::string_view key);

// One whole data message from a server, its fragments joined.
struct Message {
    std::string data;  // text messages are not checked as UTF-8: the reader repairs them
    bool binary = false;
    bool operator==(const Message&) const = default;
};
using ServerFrame = std::variant<Message, PingFrame, PongFrame, CloseFrame>;

// Turns a server's byte stream into messages and control frames, one at a time, so the
// caller can stop reading while it holds one. A message longer than `maxMessage` bytes is
// skipped: from the header of the frame that takes it past the cap, its bytes and those of
// its later fragments are dropped as they arrive, never held, and reading goes on after it.
// Masked, reserved or out-of-order frames are `unsupported`.
class MessageReader {
public:
    explicit MessageReader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next message or control frame; none when more bytes are needed. Throws
    // ProtocolError; the reader is not used after that.
    std::optional<ServerFrame> next();
    // Bytes received and not yet handed out, with the message being joined.
    std::size_t held() const { return buffer_.size() + message_.size(); }

private:
    std::size_t maxMessage_;
    std::string buffer_;
    std::string message_;
    bool joining_ = false;
    bool binary_ = false;
    bool skipping_ = false;       // the message being joined is over the cap
    std::uint64_t skipLeft_ = 0;  // payload bytes of the current frame still to drop
};

}  // namespace panelwick::WebSocket
