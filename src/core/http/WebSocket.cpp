/*
 * Writes and reads WebSocket handshakes and frames for both ends of a connection. On the server
 * side, acceptKey() answers the handshake, Decoder takes masked client frames, and encode() writes
 * unmasked ones. On the client side, clientRequest() and acceptsHandshake() open the connection,
 * encodeClient() writes masked frames, and MessageReader joins fragments into messages. Both
 * readers keep unfinished bytes in a buffer between calls and throw ProtocolError for a frame they
 * refuse. They check lengths from the header, before waiting for the payload.
 */
#include "core/http/WebSocket.hpp"

#include <algorithm>
#include <cstring>

#include "core/base/Base64.hpp"
#include "core/base/Digest.hpp"
#include "core/base/Text.hpp"

namespace panelwick::WebSocket {

std::uint8_t rawValue(Opcode op) { return static_cast<std::uint8_t>(op); }

// The values left out are reserved by the protocol; both readers refuse a frame that carries one.
std::optional<Opcode> opcodeFromRaw(std::uint8_t raw) {
    switch (raw) {
        case 0x0: return Opcode::continuation;
        case 0x1: return Opcode::text;
        case 0x2: return Opcode::binary;
        case 0x8: return Opcode::close;
        case 0x9: return Opcode::ping;
        case 0xA: return Opcode::pong;
        default: return std::nullopt;
    }
}

const char* ProtocolError::what() const noexcept {
    switch (kind_) {
        case Kind::unmasked: return "WebSocket frame from the client is not masked";
        case Kind::tooLarge: return "WebSocket frame is too large";
        case Kind::unsupported: return "WebSocket frame is not supported";
    }
    return "WebSocket protocol error";
}

std::string acceptKey(std::string_view clientKey) {
    std::string input(clientKey);
    // The protocol fixes this text, and both ends must append the same one. The key is hashed as
    // the characters sent, without decoding its Base64.
    input.append("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    const SHA1::Digest digest = SHA1::hash(input);
    return base64::encode(std::span<const std::uint8_t>(digest));
}

namespace {

// The first bytes of a final frame up to its payload; `maskBit` 0x80 for a client frame.
std::string header(Opcode op, std::uint64_t size, std::uint8_t maskBit, std::size_t room) {
    std::string frame;
    // The longest header is 2 bytes, 8 of extended length and 4 of mask, so 14 plus the payload
    // avoids a second allocation.
    frame.reserve(14 + room);
    frame.push_back(static_cast<char>(0x80 | rawValue(op)));
    // The protocol wants the shortest form that fits, high byte first. A size of 125 sits in the
    // second byte itself; 300 is written as 126, 0x01, 0x2C; 65536 takes 127 and eight bytes.
    if (size <= 125) {
        frame.push_back(static_cast<char>(maskBit | size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(maskBit | 126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    return frame;
}

}  // namespace

std::string encode(Opcode op, std::string_view payload) {
    std::string frame = header(op, payload.size(), 0, payload.size());
    frame.append(payload);
    return frame;
}

std::string encode(std::string_view text) { return encode(Opcode::text, text); }

std::string encodeClient(Opcode op, std::string_view payload, Mask mask) {
    std::string frame = header(op, payload.size(), 0x80, payload.size());
    // The key travels in the clear between the length and the payload, where Decoder::next() looks
    // for it.
    for (const std::uint8_t byte : mask) frame.push_back(static_cast<char>(byte));
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i & 3]));
    return frame;
}

namespace {

// XORs payload byte i with key byte i mod 4, eight bytes at a time.
void unmask(std::string& payload, const char* key) {
    std::uint8_t key8[8];
    // The four key bytes are laid down twice to fill a word. Key and payload are loaded with the
    // same memcpy, so the result does not depend on the machine's byte order, and the payload
    // needs no alignment.
    for (int k = 0; k < 8; ++k) key8[k] = static_cast<std::uint8_t>(key[k & 3]);
    std::uint64_t mask;
    std::memcpy(&mask, key8, 8);
    char* p = payload.data();
    const std::size_t size = payload.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        word ^= mask;
        std::memcpy(p + i, &word, 8);
    }
    // Here i is a multiple of 8, so i & 7 starts again at the first key byte. With 13 bytes, one
    // word covers 0 to 7 and this loop does 8 to 12 with key8[0] to key8[4].
    for (; i < size; ++i) p[i] = static_cast<char>(p[i] ^ key8[i & 7]);
}

}  // namespace

// Returns none while the frame is incomplete and leaves `offset` alone, so the next call reads the
// same header again from its first byte. `offset` moves past a frame once all of it is there.
std::optional<Frame> Decoder::next(std::string_view data, std::size_t& offset) {
    const std::string_view in = data.substr(offset);
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
    if (in.size() < 2) return std::nullopt;

    const std::uint8_t b0 = byte(0);
    // The top four bits must be exactly 1000, so a frame that opens a fragmented message is
    // refused here as well.
    if ((b0 & 0xF0) != 0x80) throw ProtocolError(ProtocolError::Kind::unsupported);  // FIN, no RSV bits
    const std::optional<Opcode> op = opcodeFromRaw(b0 & 0x0F);
    if (!op) throw ProtocolError(ProtocolError::Kind::unsupported);

    const std::uint8_t b1 = byte(1);
    if ((b1 & 0x80) == 0) throw ProtocolError(ProtocolError::Kind::unmasked);
    const std::uint8_t code = b1 & 0x7F;
    // The eight-byte length form is refused by its marker, without waiting for the length itself.
    if (code == 127) throw ProtocolError(ProtocolError::Kind::tooLarge);

    std::size_t header = 2;
    std::size_t length = code;
    if (code == 126) {
        if (in.size() < 4) return std::nullopt;
        length = (std::size_t{byte(2)} << 8) | byte(3);
        // Refused from the header alone, so no more than one frame's worth is ever held.
        if (length > maxPayload) throw ProtocolError(ProtocolError::Kind::tooLarge);
        header = 4;
    }
    // The 4 is the mask key, which is present even when the payload is empty.
    if (in.size() < header + 4 + length) return std::nullopt;

    // The input is a read-only view, so the payload is copied first and unmasked in place.
    std::string payload(in.substr(header + 4, length));
    unmask(payload, in.data() + header);
    offset += header + 4 + length;

    switch (*op) {
        case Opcode::text:
            // A message is always a single frame here, so no character can be split across frames
            // and each payload can be checked alone.
            if (!text::isValidUTF8(payload)) throw ProtocolError(ProtocolError::Kind::unsupported);
            return TextFrame{std::move(payload)};
        case Opcode::ping:
            // Control frames follow the same length rule as text: a ping of up to 4096
            // bytes is taken and answered in full.
            return PingFrame{std::move(payload)};
        case Opcode::pong: return PongFrame{};
        case Opcode::close: return CloseFrame{};
        case Opcode::continuation:
        // These two are known opcodes, so they pass the header check and are refused only after
        // the whole frame has arrived.
        case Opcode::binary: break;
    }
    throw ProtocolError(ProtocolError::Kind::unsupported);
}

// Returns the complete frames in order and holds the unfinished tail for the next call. If next()
// throws, the frames already decoded in this call are not returned.
std::vector<Frame> Decoder::feed(std::string_view bytes) {
    std::vector<Frame> frames;
    std::size_t offset = 0;
    if (buffer_.empty()) {
        // Nothing held over: decode straight from the read, keep only its tail.
        while (auto frame = next(bytes, offset)) frames.push_back(std::move(*frame));
        buffer_.assign(bytes.substr(offset));
    } else {
        buffer_.append(bytes);
        while (auto frame = next(buffer_, offset)) frames.push_back(std::move(*frame));
        buffer_.erase(0, offset);  // once per feed, so many small frames stay linear
    }
    // A large read held over once leaves a large buffer; an idle session keeps only what it holds.
    if (buffer_.capacity() > 4 * std::max<std::size_t>(buffer_.size(), 1024)) buffer_.shrink_to_fit();
    return frames;
}

}  // namespace panelwick::WebSocket

namespace panelwick::WebSocket {

// The arguments go in as given, so they must contain no line breaks. The same key must later be
// passed to acceptsHandshake().
std::string clientRequest(std::string_view host, std::string_view target, std::string_view key) {
    std::string out;
    out += "GET ";
    out += target.empty() ? std::string_view("/") : target;
    out += " HTTP/1.1\r\nHost: ";
    out += host;
    out += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    out += key;
    out += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return out;
}

namespace {

// The result is a view into the same bytes, so it lasts only as long as they do.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value holds the token, ignoring case.
bool hasToken(std::string_view value, std::string_view token) {
    // The token must be given in lower case. "keep-alive, Upgrade" holds "upgrade": the first
    // piece fails, and the second matches after trimming and lowering.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (text::toLowerASCII(trimmed(value.substr(0, comma))) == token) return true;
        // Needed to end the loop: npos + 1 wraps to 0, so the removal below would take nothing
        // away.
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

bool acceptsHandshake(std::string_view head, std::string_view key) {
    std::size_t end = head.find("\r\n");
    const std::string_view status = head.substr(0, end);
    // "HTTP/1.1 101" and then the end or a reason phrase.
    if (!status.starts_with("HTTP/1.1 101") || (status.size() > 12 && status[12] != ' ')) return false;
    // Upgrade and Connection may be spread over several lines, so one match is enough. For the
    // accept value the last line decides. The request offers no extension or subprotocol, so an
    // answer that names one is refused.
    bool upgrade = false, connection = false, accepted = false;
    const std::string expected = acceptKey(key);
    // Each pass drops the line just read with its CR LF. A head with nothing after its status line
    // skips the loop and is refused.
    while (end != std::string_view::npos) {
        head.remove_prefix(end + 2);
        end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string name = text::toLowerASCII(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "upgrade") upgrade = upgrade || hasToken(value, "websocket");
        else if (name == "connection") connection = connection || hasToken(value, "upgrade");
        else if (name == "sec-websocket-accept") accepted = value == expected;
        else if ((name == "sec-websocket-extensions" || name == "sec-websocket-protocol") && !value.empty()) return false;
    }
    return upgrade && connection && accepted;
}

// Gives at most one message or control frame per call, so call it until it returns none, which
// means more bytes are needed. A fragment that does not finish a message yields nothing and the
// loop goes on.
std::optional<ServerFrame> MessageReader::next() {
    for (;;) {
        // Throws away the payload of an oversized message as it arrives. With 250 bytes to skip
        // and 100 in the buffer, it drops the 100 and waits for 150 more.
        if (skipLeft_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skipLeft_, buffer_.size()));
            buffer_.erase(0, n);
            skipLeft_ -= n;
            if (skipLeft_ > 0) return std::nullopt;
        }
        // This view points into buffer_, so it is taken after the erase above and must not be used
        // after a later one.
        const std::string_view in = buffer_;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
        if (in.size() < 2) return std::nullopt;
        const std::uint8_t b0 = byte(0), b1 = byte(1);
        if ((b0 & 0x70) != 0) throw ProtocolError(ProtocolError::Kind::unsupported);  // reserved bits
        const bool final = (b0 & 0x80) != 0;
        const std::optional<Opcode> op = opcodeFromRaw(b0 & 0x0F);
        if (!op) throw ProtocolError(ProtocolError::Kind::unsupported);
        // A server never masks its frames.
        if ((b1 & 0x80) != 0) throw ProtocolError(ProtocolError::Kind::unsupported);
        // Bit 3 of the opcode sets close, ping and pong apart from data frames.
        const bool control = (rawValue(*op) & 0x08) != 0;

        std::size_t header = 2;
        std::uint64_t length = b1 & 0x7F;
        if (length == 126) {
            if (in.size() < 4) return std::nullopt;
            length = (std::uint64_t{byte(2)} << 8) | byte(3);
            header = 4;
        } else if (length == 127) {
            if (in.size() < 10) return std::nullopt;
            length = 0;
            for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
            header = 10;
        }
        if (control) {
            // A control frame may arrive between the fragments of a message; this path leaves the
            // message being joined untouched.
            if (!final || length > 125) throw ProtocolError(ProtocolError::Kind::unsupported);
        } else {
            // While a message is open only a continuation fits, and otherwise only a new text or
            // binary frame does.
            if ((*op == Opcode::continuation) != joining_) throw ProtocolError(ProtocolError::Kind::unsupported);
            // Judged from the header alone, so no more than one message's worth is ever held.
            if (skipping_ || length > maxMessage_ - message_.size()) {
                message_.clear();
                message_.shrink_to_fit();
                // The rest of the message is skipped too. Its last fragment clears both flags, so
                // the next message is read normally and the skipped one is not reported.
                joining_ = skipping_ = !final;
                // Only the header goes now; the top of the loop drops the payload, even when it is
                // zero bytes long.
                buffer_.erase(0, header);
                skipLeft_ = length;
                continue;
            }
        }
        // The header is known to be present, so this cannot wrap, whereas adding a 64-bit length
        // to the header size could.
        if (in.size() - header < length) return std::nullopt;

        const std::string_view payload = in.substr(header, static_cast<std::size_t>(length));
        std::optional<ServerFrame> out;
        switch (*op) {
            case Opcode::ping: out = PingFrame{std::string(payload)}; break;
            case Opcode::pong: out = PongFrame{}; break;
            case Opcode::close: out = CloseFrame{}; break;
            default:
                // Only the first fragment says whether the message is text or binary, so that is
                // remembered until the last one.
                if (*op != Opcode::continuation) {
                    joining_ = true;
                    binary_ = *op == Opcode::binary;
                }
                message_.append(payload);
                if (final) {
                    out = Message{std::move(message_), binary_};
                    // A moved-from string has no guaranteed content, and the size limit counts on
                    // an empty one here.
                    message_.clear();
                    joining_ = false;
                }
                break;
        }
        // This must follow the copying above, because `payload` points into the bytes being
        // removed.
        buffer_.erase(0, header + static_cast<std::size_t>(length));
        if (out) return out;
    }
}

}  // namespace panelwick::WebSocket
