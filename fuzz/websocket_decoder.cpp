// Feeds the decoder arbitrary bytes, once whole and once cut into reads, and checks
// that both give the same frames or the same error, and that the buffer stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/Text.hpp"
#include "core/http/WebSocket.hpp"
#include "CutInput.hpp"

using namespace panelwick;

namespace {

struct Outcome {
    std::vector<WebSocket::Frame> frames;
    std::optional<WebSocket::ProtocolError::Kind> error;
};

Outcome run(std::string_view input, std::string_view cuts) {
    Outcome outcome;
    WebSocket::Decoder decoder;
    try {
        panelwick::fuzz::inPieces(input, cuts, [&](std::string_view piece) {
            for (auto& frame : decoder.feed(piece)) outcome.frames.push_back(std::move(frame));
            if (decoder.buffer().size() > 4 + 4 + WebSocket::Decoder::maxPayload) std::abort();
        });
    } catch (const WebSocket::ProtocolError& e) {
        outcome.error = e.kind();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto cut = panelwick::fuzz::cutInput(data, size);
    if (!cut) return 0;
    const auto [cuts, input] = *cut;

    const Outcome whole = run(input, {});
    const Outcome pieces = run(input, cuts.empty() ? std::string_view("\0", 1) : cuts);
    if (whole.error != pieces.error) std::abort();
    // A read that ends in an error returns none of its frames, so with an error only
    // the frames before it can differ; without one they must match exactly.
    if (!whole.error && whole.frames != pieces.frames) std::abort();
    for (const auto& frame : whole.frames) {
        if (const auto* t = std::get_if<WebSocket::TextFrame>(&frame)) {
            if (!text::isValidUTF8(t->text)) std::abort();
        }
        if (const auto* p = std::get_if<WebSocket::PingFrame>(&frame)) {
            if (p->payload.size() > WebSocket::Decoder::maxPayload) std::abort();
        }
    }
    return 0;
}
