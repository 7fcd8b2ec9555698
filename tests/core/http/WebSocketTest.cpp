/*
 * Pins down WebSocket framing from both ends, mostly by feeding exact bytes in and comparing the
 * frames, errors or bytes that come out. The server side runs through Decoder, whose feed returns
 * the finished frames, throws ProtocolError on bad input and keeps an unfinished tail for the next
 * feed. The client side runs through MessageReader, where feed takes bytes in and next hands out
 * one frame or joined message per call and does the throwing. Small helpers build masked client
 * frames, unmasked server frames and raw byte strings, so a test can also send what the encoders
 * do not produce.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/http/WebSocket.hpp"

namespace panelwick {
namespace {

using namespace WebSocket;
using Kind = ProtocolError::Kind;

// Appends one byte at a time, so zero bytes survive; a string built from a plain literal would end
// at the first 0x00, which many frame headers contain.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out.push_back(static_cast<char>(b));
    return out;
}

// A final client frame as our encoder makes it (`first` is 0x80 and the opcode), masked
// with the RFC's example key. `longForm` rewrites a short length in the 16-bit form, which
// the encoder never makes but another client may.
std::string clientFrame(unsigned first, std::string_view payload, bool longForm = false) {
    // Just the low four bits of `first` are used, and the optional is dereferenced unchecked, so
    // pass a known opcode. Fragments, reserved bits and unknown opcodes have to be written with
    // bytes() instead.
    std::string out = encodeClient(*opcodeFromRaw(static_cast<std::uint8_t>(first & 0x0F)), payload,
                                   {0x37, 0xfa, 0x21, 0x3d});
    // Swaps the second byte for three, and the key and payload move up by two. For "short" the
    // 0x85 becomes 0xFE 0x00 0x05. The high length byte can be a constant 0 because the size is at
    // most 125; a longer payload is left as the encoder made it.
    if (longForm && payload.size() <= 125)
        out.replace(1, 1, {static_cast<char>(0x80 | 126), 0, static_cast<char>(payload.size())});
    return out;
}

// Uses a new decoder for each call, so no bytes carry over between cases. The frames are thrown
// away: when a good frame comes before a bad one in the same feed, the exception is what the
// caller sees.
std::optional<Kind> errorOf(const std::string& input) {
    Decoder decoder;
    try {
        decoder.feed(input);
    } catch (const ProtocolError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// The key and answer are the sample pair from RFC 6455. The second check shows that an empty key
// is not refused but hashed like any other.
TEST(WebSocket, AcceptKeyOfTheRFCExample) {
    EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(acceptKey("").size(), 28u);  // always 20 bytes in Base64, with its "="
}

TEST(WebSocket, OpcodeWireValues) {
    const std::pair<unsigned, Opcode> known[] = {{0x0, Opcode::continuation}, {0x1, Opcode::text},
                                                 {0x2, Opcode::binary},       {0x8, Opcode::close},
                                                 {0x9, Opcode::ping},         {0xA, Opcode::pong}};
    for (const auto& [raw, op] : known) {
        EXPECT_EQ(rawValue(op), raw);
        EXPECT_EQ(opcodeFromRaw(static_cast<std::uint8_t>(raw)), op);
    }
    // The last two values have bits set above the opcode's four. They must be refused, not cut
    // down: 0x81 would otherwise pass as text, since its low bits are 0x1. A caller holding a
    // whole first byte has to mask it first, as clientFrame does.
    for (unsigned raw : {0x3u, 0x4u, 0x7u, 0xBu, 0xFu, 0x10u, 0x81u}) {
        EXPECT_EQ(opcodeFromRaw(static_cast<std::uint8_t>(raw)), std::nullopt) << raw;
    }
}

// Two 11-byte frames arrive in a single feed, and both must come out. Unmasking is an XOR with the
// key repeated every four bytes: 0x7f ^ 0x37 is 0x48, "H", and the fifth byte starts the key
// again, 0x58 ^ 0x37 being 0x6f, "o". The pong has a payload too, but PongFrame does not carry it.
TEST(WebSocket, DecodesTheRFCExamples) {
    Decoder decoder;
    // A masked "Hello" and a masked pong, as RFC 6455 section 5.7 writes them.
    const auto frames = decoder.feed(bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58,
                                            0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    EXPECT_EQ(frames, (std::vector<Frame>{TextFrame{"Hello"}, PongFrame{}}));
    EXPECT_TRUE(decoder.buffer().empty());
}

TEST(WebSocket, ADecoderGivesBackTheRoomOfALargeReadOnceDone) {
    Decoder decoder;
    // The frame is 4008 bytes: 2 of header, 2 of extended length, 4 of key and 4000 of payload.
    const std::string frame = clientFrame(0x81, std::string(4000, 'x'));
    decoder.feed(frame.substr(0, 10));  // held over: the next read goes through the buffer
    // Starts with the 3998 bytes missing from the held frame, then adds whole frames until the
    // read passes 64 KB. Sixteen are added, for 68126 bytes, so the read ends on a frame boundary.
    std::string read = frame.substr(10);
    while (read.size() < 65536) read += frame;
    const auto frames = decoder.feed(read);
    EXPECT_GE(frames.size(), 16u);
    EXPECT_LT(decoder.buffer().size(), frame.size());
    // The limit is 16032 bytes. Clearing a string usually keeps its capacity, so without giving
    // memory back each connection would go on holding the room of its largest read.
    EXPECT_LE(decoder.buffer().capacity(), 4 * frame.size());  // not the 64 KB the read needed
}

TEST(WebSocket, DecodesEachKindOfFrame) {
    struct Case {
        std::string input;
        Frame expected;
    };
    // The close text is written as two literals because a hex escape takes every hex digit after
    // it, and the "b" of "bye" would be read as part of \xe8. The last case, 126 bytes, is the
    // shortest payload that needs the 16-bit length.
    const Case cases[] = {
        {clientFrame(0x81, ""), TextFrame{""}},
        {clientFrame(0x81, "h\xC3\xA9llo \xF0\x9F\x91\x8B"), TextFrame{"h\xC3\xA9llo \xF0\x9F\x91\x8B"}},
        {clientFrame(0x89, "12345"), PingFrame{"12345"}},
        {clientFrame(0x89, ""), PingFrame{""}},
        {clientFrame(0x8A, "ignored"), PongFrame{}},
        {clientFrame(0x88, "\x03\xe8" "bye"), CloseFrame{}},  // a close payload is ignored
        {clientFrame(0x81, "short", true), TextFrame{"short"}},  // 16-bit form below 126 is fine
        {clientFrame(0x81, std::string(126, 'x')), TextFrame{std::string(126, 'x')}},
    };
    for (const auto& c : cases) {
        Decoder decoder;
        EXPECT_EQ(decoder.feed(c.input), std::vector<Frame>{c.expected});
        // A byte left here would be taken as the start of the next frame.
        EXPECT_TRUE(decoder.buffer().empty());
    }
}

// The limit is tested on both sides: a payload of exactly maxPayload is decoded, while 4097 bytes
// are refused, whether the payload is there or not.
TEST(WebSocket, SizeLimitsAtTheirBounds) {
    const std::string max(Decoder::maxPayload, 'm');
    EXPECT_EQ(Decoder().feed(clientFrame(0x81, max)), std::vector<Frame>{TextFrame{max}});
    // Pings may be as large as text and are answered in full.
    EXPECT_EQ(Decoder().feed(clientFrame(0x89, max)), std::vector<Frame>{PingFrame{max}});
    // 125 is the largest length that fits in the second byte itself, as 126 and 127 announce the
    // longer forms.
    EXPECT_EQ(Decoder().feed(clientFrame(0x81, std::string(125, 'x'))),
              std::vector<Frame>{TextFrame{std::string(125, 'x')}});

    // 4097 is refused from its four header bytes, before any payload.
    EXPECT_EQ(errorOf(bytes({0x81, 0xFE, 0x10, 0x01})), Kind::tooLarge);
    EXPECT_EQ(errorOf(clientFrame(0x81, std::string(4097, 'x'))), Kind::tooLarge);
    EXPECT_EQ(errorOf(bytes({0x89, 0xFE, 0xFF, 0xFF})), Kind::tooLarge);
    // The 64-bit form is refused whatever it says.
    EXPECT_EQ(errorOf(bytes({0x81, 0xFF})), Kind::tooLarge);
    // The length here says 1 and the frame is complete, so it is the form that is refused and not
    // the size.
    EXPECT_EQ(errorOf(bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 'a'})), Kind::tooLarge);
}

// Besides the kind of error, the cases fix the order of the checks: first byte, then mask bit,
// then length. Input that breaks two rules must report the earlier one, so reordering the checks
// changes the results.
TEST(WebSocket, ProtocolErrors) {
    struct Case {
        const char* what;
        std::string input;
        Kind kind;
    };
    // The two-byte inputs show which faults are reported before the key or payload arrives. 0xC1
    // 0xFF has both a reserved bit and the 64-bit length, and gives unsupported, not tooLarge.
    // Binary and continuation are known opcodes, so they are refused with the whole frame present.
    // In the UTF-8 cases, ED A0 80 would encode the surrogate U+D800, and C3 is a lead byte with
    // its second byte missing.
    const Case cases[] = {
        {"first fragment", bytes({0x01, 0x85}), Kind::unsupported},
        {"RSV1", bytes({0xC1, 0x85}), Kind::unsupported},
        {"RSV2", bytes({0xA1, 0x85}), Kind::unsupported},
        {"RSV3", bytes({0x91, 0x85}), Kind::unsupported},
        {"opcode 3", bytes({0x83, 0x85}), Kind::unsupported},
        {"opcode 0xB", bytes({0x8B, 0x80}), Kind::unsupported},
        {"opcode 0xF", bytes({0x8F, 0x80}), Kind::unsupported},
        {"unmasked text", bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}), Kind::unmasked},
        {"unmasked, header only", bytes({0x81, 0x05}), Kind::unmasked},
        {"unmasked ping", bytes({0x89, 0x00}), Kind::unmasked},
        {"opcode checked before mask", bytes({0x83, 0x05}), Kind::unsupported},
        {"reserved bit checked before length", bytes({0xC1, 0xFF}), Kind::unsupported},
        {"mask checked before length", bytes({0x81, 0x7F}), Kind::unmasked},
        {"final continuation", clientFrame(0x80, "abc"), Kind::unsupported},
        {"binary", clientFrame(0x82, "abc"), Kind::unsupported},
        {"empty binary", clientFrame(0x82, ""), Kind::unsupported},
        {"invalid UTF-8", clientFrame(0x81, "ab\xFF"), Kind::unsupported},
        {"surrogate in text", clientFrame(0x81, "\xED\xA0\x80"), Kind::unsupported},
        {"text cut inside a character", clientFrame(0x81, "\xC3"), Kind::unsupported},
        {"bad frame after a good one", clientFrame(0x81, "ok") + clientFrame(0x82, "x"), Kind::unsupported},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.input), c.kind) << c.what;
}

TEST(WebSocket, WaitsForWholeFramesAndKeepsTheBytes) {
    struct Case {
        const char* what;
        std::string input;
    };
    // The cuts fall in different parts of a frame: after the first byte, inside the extended
    // length, inside the key and inside the payload. "Hello" makes 11 bytes, of which 10 are fed;
    // the 4096-byte payload makes 4104, of which 4103 are fed. The continuation stops right after
    // its key, with no payload yet.
    const Case cases[] = {
        {"one byte", bytes({0x81})},
        {"16-bit length code, 3 bytes", bytes({0x81, 0xFE, 0x10})},
        {"no key yet", bytes({0x81, 0x85, 0x37, 0xfa})},
        {"payload short by one", clientFrame(0x81, "Hello").substr(0, 10)},
        // Frames that will be refused when complete wait like any other.
        {"binary, incomplete", clientFrame(0x82, "abc").substr(0, 8)},
        {"continuation, incomplete", clientFrame(0x80, "abc").substr(0, 6)},
        {"max size, incomplete", clientFrame(0x81, std::string(4096, 'x')).substr(0, 4103)},
    };
    for (const auto& c : cases) {
        Decoder decoder;
        EXPECT_TRUE(decoder.feed(c.input).empty()) << c.what;
        // Compares with the raw input, so the payload bytes that have come must still be masked.
        // Unmasking them early would unmask them a second time once the frame is complete.
        EXPECT_EQ(decoder.buffer(), c.input) << c.what;
    }
}

TEST(WebSocket, FramesSplitAcrossFeeds) {
    const std::string third = clientFrame(0x81, "third");
    // Ends with four bytes of the third frame: its two header bytes and half of its key. The two
    // whole frames must come out without waiting for the rest.
    const std::string stream = clientFrame(0x81, "first") + clientFrame(0x89, "ping!") + third.substr(0, 4);
    Decoder decoder;
    EXPECT_EQ(decoder.feed(stream), (std::vector<Frame>{TextFrame{"first"}, PingFrame{"ping!"}}));
    EXPECT_EQ(decoder.buffer(), third.substr(0, 4));
    EXPECT_EQ(decoder.feed(third.substr(4)), std::vector<Frame>{TextFrame{"third"}});
    EXPECT_TRUE(decoder.buffer().empty());
}

// However the stream is cut into reads, the same frames come out in the same order.
TEST(WebSocket, SplitAtEveryByte) {
    // Mixes multi-byte characters, empty payloads, a real 16-bit length (300 is 0x012C) and a
    // short text in the long form, so the cuts below land inside each of these.
    const std::string stream = clientFrame(0x81, "caf\xC3\xA9 \xF0\x9F\x8E\x89") + clientFrame(0x89, "12345") +
                               clientFrame(0x81, "") + clientFrame(0x81, std::string(300, 'L')) +
                               clientFrame(0x8A, "") + clientFrame(0x81, "tiny", true) + clientFrame(0x88, "");
    const std::vector<Frame> expected = {TextFrame{"caf\xC3\xA9 \xF0\x9F\x8E\x89"},
                                         PingFrame{"12345"},
                                         TextFrame{""},
                                         TextFrame{std::string(300, 'L')},
                                         PongFrame{},
                                         TextFrame{"tiny"},
                                         CloseFrame{}};
    {
        Decoder decoder;
        EXPECT_EQ(decoder.feed(stream), expected);
    }
    // Both ends are included, so the first and the last round each feed an empty view, which must
    // neither give a frame nor disturb the buffer.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        Decoder decoder;
        auto frames = decoder.feed(std::string_view(stream).substr(0, cut));
        const auto rest = decoder.feed(std::string_view(stream).substr(cut));
        frames.insert(frames.end(), rest.begin(), rest.end());
        EXPECT_EQ(frames, expected) << "cut at " << cut;
        EXPECT_TRUE(decoder.buffer().empty());
    }
    Decoder decoder;
    std::vector<Frame> frames;
    for (char c : stream) {
        // The view points at the loop variable, which is overwritten in the next round. The
        // decoder therefore has to copy what it holds over; keeping the view would leave it with
        // the wrong bytes.
        for (auto& f : decoder.feed(std::string_view(&c, 1))) frames.push_back(std::move(f));
        // The most a wanted frame can take: 4 bytes of header with the 16-bit length, 4 of key and
        // the largest payload. A longer one is refused from its header, so the buffer has no
        // reason to grow past this.
        EXPECT_LE(decoder.buffer().size(), 4 + 4 + Decoder::maxPayload);
    }
    EXPECT_EQ(frames, expected);
}

TEST(WebSocket, EncodesWithTheShortestLength) {
    // RFC 6455 section 5.7: an unmasked "Hello" and an unmasked ping.
    EXPECT_EQ(encode("Hello"), bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(encode(Opcode::ping, "Hello"), bytes({0x89, 0x05, 'H', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(encode(Opcode::pong, ""), bytes({0x8A, 0x00}));
    EXPECT_EQ(encode(Opcode::close, ""), bytes({0x88, 0x00}));

    struct Case {
        std::size_t size;
        std::string header;
    };
    // The sizes sit on both sides of each change of form: 125 and 126, 65535 and 65536. Lengths
    // are written high byte first: 70000 is 0x11170, so the eight bytes end in 1, 0x11, 0x70. The
    // decoder's payload limit does not apply to encoding.
    const Case cases[] = {
        {0, bytes({0x82, 0})},
        {125, bytes({0x82, 125})},
        {126, bytes({0x82, 126, 0x00, 0x7E})},
        {256, bytes({0x82, 126, 0x01, 0x00})},
        {65535, bytes({0x82, 126, 0xFF, 0xFF})},
        {65536, bytes({0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0})},
        {70000, bytes({0x82, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70})},
    };
    for (const auto& c : cases) {
        const std::string payload(c.size, '\x5a');
        const std::string frame = encode(Opcode::binary, payload);
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.size;
        // Takes everything after the header, so it also fails on extra bytes at the end.
        EXPECT_EQ(frame.substr(c.header.size()), payload) << c.size;
    }
}

TEST(WebSocket, EncodesClientFramesMaskedWithTheGivenKey) {
    // RFC 6455 section 5.7: a masked "Hello".
    EXPECT_EQ(encodeClient(Opcode::text, "Hello", {0x37, 0xfa, 0x21, 0x3d}),
              bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    // An empty payload still has the mask bit set and the four key bytes after the header.
    EXPECT_EQ(encodeClient(Opcode::close, "", {1, 2, 3, 4}), bytes({0x88, 0x80, 1, 2, 3, 4}));
    EXPECT_EQ(encodeClient(Opcode::ping, "ab", {0, 0, 0, 0}), bytes({0x89, 0x82, 0, 0, 0, 0, 'a', 'b'}));

    struct Case {
        std::size_t size;
        std::string header;
    };
    // The length forms match the unmasked ones with 0x80 added to the second byte: 125 becomes
    // 0xFD, 126 becomes 0xFE and 127 becomes 0xFF. The key is not part of these headers; it is
    // checked separately below.
    const Case cases[] = {
        {0, bytes({0x82, 0x80})},
        {1, bytes({0x82, 0x81})},
        {125, bytes({0x82, 0xFD})},
        {126, bytes({0x82, 0xFE, 0x00, 0x7E})},
        {65535, bytes({0x82, 0xFE, 0xFF, 0xFF})},
        {65536, bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0})},
    };
    const Mask mask{0xA5, 0x00, 0xFF, 0x3C};
    for (const auto& c : cases) {
        std::string payload;
        // Neighbouring bytes differ and the pattern repeats after 256, so a payload shifted or
        // masked with the wrong key byte shows up. At i = 37 the product 259 is cut to 3.
        for (std::size_t i = 0; i < c.size; ++i) payload.push_back(static_cast<char>(i * 7));
        const std::string frame = encodeClient(Opcode::binary, payload, mask);
        // Stops the test on a wrong size, because the loop below indexes the frame up to this
        // length.
        ASSERT_EQ(frame.size(), c.header.size() + 4 + c.size) << c.size;
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.size;
        EXPECT_EQ(frame.substr(c.header.size(), 4), bytes({0xA5, 0x00, 0xFF, 0x3C})) << c.size;
        for (std::size_t i = 0; i < c.size; ++i) {
            const auto masked = static_cast<std::uint8_t>(frame[c.header.size() + 4 + i]);
            // The key is counted from the first payload byte, not from the start of the frame,
            // whose header length varies. Stopping at the first mismatch avoids tens of thousands
            // of failure lines for one fault.
            ASSERT_EQ(masked ^ mask[i % 4], static_cast<std::uint8_t>(payload[i])) << c.size << " at " << i;
        }
    }
}

TEST(WebSocket, DecoderReadsWhatTheClientEncoderWrites) {
    // Sizes around the decoder's eight-byte unmasking steps and the length forms.
    for (const std::size_t size : {0u, 3u, 7u, 8u, 9u, 125u, 126u, 4096u}) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
        // The ping is cut to 125 bytes, the RFC's limit for control frames, though the decoder
        // itself takes larger ones. Three frames with different keys follow each other, so a key
        // or an offset kept from the frame before would spoil the next.
        const std::string stream = encodeClient(Opcode::text, text, {0x12, 0x34, 0x56, 0x78}) +
                                   encodeClient(Opcode::ping, text.substr(0, 125), {0xFF, 0xFF, 0xFF, 0xFF}) +
                                   encodeClient(Opcode::close, "", {0, 0, 0, 0});
        EXPECT_EQ(Decoder().feed(stream),
                  (std::vector<Frame>{TextFrame{text}, PingFrame{text.substr(0, 125)}, CloseFrame{}}))
            << size;
    }
}

TEST(WebSocket, PingIsAnsweredWithItsOwnPayload) {
    Decoder decoder;
    const auto frames = decoder.feed(clientFrame(0x89, "\x01\x02\x03\x04\x05"));
    // Must stop here on failure, since the next line reads frames[0].
    ASSERT_EQ(frames.size(), 1u);
    const auto& ping = std::get<PingFrame>(frames[0]);
    // The ping came in masked and the answer goes out unmasked, so this holds only if the decoder
    // has already unmasked the payload.
    EXPECT_EQ(encode(Opcode::pong, ping.payload), bytes({0x8A, 0x05, 1, 2, 3, 4, 5}));
}

TEST(WebSocket, ProtocolErrorsDescribeThemselves) {
    // Compares the texts, not the pointers, so the kinds need different wording.
    EXPECT_STRNE(ProtocolError(Kind::unmasked).what(), ProtocolError(Kind::tooLarge).what());
    EXPECT_STRNE(ProtocolError(Kind::tooLarge).what(), ProtocolError(Kind::unsupported).what());
}

// ---- The client side

// A server frame: first byte as given, unmasked, length in the form asked for.
std::string serverFrame(unsigned first, std::string_view payload, int lengthForm = 0) {
    std::string out;
    // Writes the whole byte as given, unlike clientFrame, so callers can clear the final bit, set
    // reserved bits or use unknown opcodes.
    out.push_back(static_cast<char>(first));
    // With lengthForm 0 the shortest form is taken, with 16 at least the 16-bit form, and with a
    // larger value the 64-bit one. A payload too long for the form asked for moves on to the next:
    // 300 bytes with 0 gives 126, 0x01, 0x2C.
    if (lengthForm == 0 && payload.size() <= 125) {
        out.push_back(static_cast<char>(payload.size()));
    } else if (lengthForm <= 16 && payload.size() <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>(payload.size() >> 8));
        out.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
    }
    out.append(payload);
    return out;
}

TEST(WebSocketClient, HandshakeRequestAndAnswer) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    EXPECT_EQ(clientRequest("127.0.0.1:8124", "/?token=&a=b", key),
              "GET /?token=&a=b HTTP/1.1\r\nHost: 127.0.0.1:8124\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The header values differ from the request on purpose: "WebSocket" has capitals, and
    // "Upgrade" is the second item of a list. Comparing them as exact strings would refuse this
    // valid answer.
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    EXPECT_TRUE(acceptsHandshake(good, key));
    // The status 1010 begins with 101, so a prefix match would let it through. The other heads
    // have another status, a wrong accept value, a missing Upgrade or Connection, an extension the
    // request did not ask for, or a line without a colon.
    const struct {
        const char* head;
    } refused[] = {
        {"HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"},
        {"HTTP/1.1 1010\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: wrong=\r\n\r\n"},
        {"HTTP/1.1 101 OK\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
         "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n"},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nbroken line\r\n\r\n"},
    };
    for (const auto& r : refused) EXPECT_FALSE(acceptsHandshake(r.head, key)) << r.head;
}

// Calls next until it has nothing complete to give. A ProtocolError passes through, and the frames
// collected before it are lost.
std::vector<ServerFrame> drain(MessageReader& reader) {
    std::vector<ServerFrame> out;
    while (auto frame = reader.next()) out.push_back(std::move(*frame));
    return out;
}

std::optional<Kind> readerError(const std::string& input, std::size_t cap = 8192) {
    MessageReader reader(cap);
    // Outside the try block because MessageReader reports bad input from next, not from feed, the
    // reverse of errorOf with Decoder. An exception from feed would fail the test.
    reader.feed(input);
    try {
        drain(reader);
    } catch (const ProtocolError& e) {
        return e.kind();
    }
    return std::nullopt;
}

TEST(WebSocketClient, JoinsFragmentsAroundControlFrames) {
    MessageReader reader(8192);
    // The ping sits between the fragments of one text message. It must come out first, since it is
    // complete before the message is, and must not disturb the joining. The byte 0xFF is not valid
    // UTF-8 but is allowed in a binary message, which the reader marks with true.
    reader.feed(serverFrame(0x01, "Hel") + serverFrame(0x89, "p") + serverFrame(0x00, "lo, ") + serverFrame(0x80, "world") +
                serverFrame(0x82, "\xff") + serverFrame(0x8A, "") + serverFrame(0x88, ""));
    EXPECT_EQ(drain(reader), (std::vector<ServerFrame>{PingFrame{"p"}, Message{"Hello, world"}, Message{"\xff", true},
                                                       PongFrame{}, CloseFrame{}}));
    EXPECT_EQ(reader.held(), 0u);
}

TEST(WebSocketClient, HandsOutOneFrameAtATimeAndWaitsForWholeOnes) {
    const std::string stream = serverFrame(0x81, "one") + serverFrame(0x81, std::string(300, 't'));
    MessageReader reader(8192);
    // The frame for "one" takes five bytes, so after these four it still lacks its last letter.
    for (char c : stream.substr(0, 4)) {
        reader.feed(std::string(1, c));
        EXPECT_EQ(reader.next(), std::nullopt);
    }
    reader.feed(stream.substr(4));
    EXPECT_EQ(reader.next(), ServerFrame(Message{"one"}));
    // The first call must take just its own five bytes and leave the 304 of the second frame,
    // although that one is complete as well.
    EXPECT_EQ(reader.held(), stream.size() - 5);
    EXPECT_EQ(reader.next(), ServerFrame(Message{std::string(300, 't')}));
    EXPECT_EQ(reader.next(), std::nullopt);
}

TEST(WebSocketClient, MessagesOverTheCapAreSkippedAndReadingGoesOn) {
    const std::string after = serverFrame(0x81, "after");
    // The cap counts the joined payload, not the headers: 4096 + 4096 is let through, 4096 + 4097
    // is one byte over. From there the rest of the message is dropped up to its final fragment,
    // while a ping in between is still handed out. The "after" message shows that the reader finds
    // the next frame again.
    const struct {
        std::string input;
        std::vector<ServerFrame> frames;
        const char* why;
    } cases[] = {
        {serverFrame(0x81, std::string(8192, 'a')) + after, {Message{std::string(8192, 'a')}, Message{"after"}}, "at the cap"},
        {serverFrame(0x81, std::string(8193, 'a')) + after, {Message{"after"}}, "one byte over"},
        {serverFrame(0x01, std::string(4096, 'a')) + serverFrame(0x80, std::string(4096, 'a')) + after,
         {Message{std::string(8192, 'a')}, Message{"after"}}, "fragments up to the cap"},
        {serverFrame(0x01, std::string(4096, 'a')) + serverFrame(0x00, std::string(4097, 'b')) + serverFrame(0x89, "p") +
             serverFrame(0x80, "c") + after,
         {PingFrame{"p"}, Message{"after"}}, "the fragment past the cap and the rest of its message"},
        {serverFrame(0x01, std::string(9000, 'a')) + serverFrame(0x80, "c") + after, {Message{"after"}},
         "a first fragment over the cap"},
    };
    for (const auto& c : cases) {
        MessageReader reader(8192);
        reader.feed(c.input);
        EXPECT_EQ(drain(reader), c.frames) << c.why;
        EXPECT_EQ(reader.held(), 0u) << c.why;
    }
    // A new message inside a skipped one is still out of order.
    EXPECT_EQ(readerError(serverFrame(0x01, std::string(9000, 'a')) + after), Kind::unsupported);
}

TEST(WebSocketClient, ASkippedMessageIsDroppedAsItArrives) {
    // A length in the 64-bit form: only the header and what came so far were ever read.
    MessageReader reader(8192);
    // The eight length bytes say 0x100000000, or 4 GiB. The loop feeds about 4 MB of that, so the
    // message stays unfinished and each call to next must return nothing.
    reader.feed(bytes({0x81, 0x7f, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(reader.next(), std::nullopt);
    for (int i = 0; i < 1000; ++i) {
        reader.feed(std::string(4096, 'x'));
        ASSERT_EQ(reader.next(), std::nullopt);
        // Checked in every round: the bytes have to go as they come, or memory would grow with the
        // announced length.
        ASSERT_EQ(reader.held(), 0u);
    }
    // 8193 bytes announced, fed in pieces, then a message that is handed out.
    MessageReader cut(8192);
    const std::string stream = serverFrame(0x81, std::string(8193, 'a')) + serverFrame(0x81, "after");
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
        cut.feed(stream.substr(at, 1000));
        // The stream has 8204 bytes, so the last piece, from 8000, has 204: the final 197 of the
        // skipped frame and the 7 of "after". That piece is fed without calling next here, which
        // leaves the message for the check after the loop.
        if (at + 1000 < stream.size()) {
            ASSERT_EQ(cut.next(), std::nullopt);
            ASSERT_LE(cut.held(), 1000u);
        }
    }
    EXPECT_EQ(cut.next(), ServerFrame(Message{"after"}));
}

TEST(WebSocketClient, RefusesWhatAServerMayNotSend) {
    const struct {
        std::string input;
        const char* why;
    } cases[] = {
        {bytes({0x81, 0x82, 1, 2, 3, 4, 0, 0}), "masked"},
        {serverFrame(0xC1, "a"), "reserved bit"},
        {serverFrame(0x83, "a"), "reserved opcode"},
        {serverFrame(0x80, "a"), "continuation without a start"},
        {serverFrame(0x01, "a") + serverFrame(0x81, "b"), "new message inside one"},
        {serverFrame(0x09, "a"), "fragmented ping"},
        {serverFrame(0x89, std::string(126, 'p')), "long ping"},
    };
    // A wrong mask bit is unsupported here, whereas Decoder has its own kind, unmasked, for the
    // opposite case.
    for (const auto& c : cases) EXPECT_EQ(readerError(c.input), Kind::unsupported) << c.why;
}

}  // namespace
}  // namespace panelwick
