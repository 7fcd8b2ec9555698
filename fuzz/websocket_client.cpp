// Feeds the client's frame reader arbitrary server bytes, once whole and once cut into
// reads, and checks that both give the same messages or the same error, that no message
// passes the cap and that what it holds stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/http/WebSocket.hpp"
#include "CutInput.hpp"

using namespace panelwick;

namespace {

constexpr std::size_t cap = 8192;

struct Outcome {
    std::vector<WebSocket::ServerFrame> frames;
    std::optional<WebSocket::ProtocolError::Kind> error;
};

Outcome run(std::string_view input, std::string_view cuts) {
    Outcome outcome;
    WebSocket::MessageReader reader(cap);
    try {
        panelwick::fuzz::inPieces(input, cuts, [&](std::string_view piece) {
            reader.feed(piece);
            while (auto frame = reader.next()) outcome.frames.push_back(std::move(*frame));
            // Read only while no whole frame waits: one frame's worth plus one read.
            if (!cuts.empty() && reader.held() > cap + 14 + 256) std::abort();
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
    if (!whole.error && whole.frames != pieces.frames) std::abort();
    for (const auto& frame : whole.frames)
        if (const auto* m = std::get_if<WebSocket::Message>(&frame); m && m->data.size() > cap) std::abort();
    return 0;
}
