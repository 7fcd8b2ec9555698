// Feeds sway's frame decoder arbitrary bytes, once whole and once cut into reads, and checks
// that both give the same frames and the same outcome, and that the buffer stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/apps/windows/SwayIpc.hpp"
#include "CutInput.hpp"

using namespace panelwick;

namespace {

struct Outcome {
    std::vector<SwayIpc::Frame> frames;
    bool failed = false;
};

Outcome run(std::string_view input, std::string_view cuts) {
    Outcome outcome;
    SwayIpc::Decoder decoder;
    panelwick::fuzz::inPieces(input, cuts, [&](std::string_view piece) {
        for (auto& frame : decoder.feed(piece)) {
            if (frame.payload.size() > SwayIpc::maxPayload) std::abort();
            outcome.frames.push_back(std::move(frame));
        }
        if (decoder.buffered() > SwayIpc::headerSize + SwayIpc::maxPayload) std::abort();
        if (decoder.failed() && decoder.buffered() != 0) std::abort();
    });
    outcome.failed = decoder.failed();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto cut = panelwick::fuzz::cutInput(data, size);
    if (!cut) return 0;
    const auto [cuts, input] = *cut;

    const Outcome whole = run(input, {});
    const Outcome pieces = run(input, cuts.empty() ? std::string_view("\0", 1) : cuts);
    if (whole.failed != pieces.failed || whole.frames != pieces.frames) std::abort();
    // What was decoded encodes back to the bytes it came from.
    std::string again;
    for (const auto& frame : whole.frames) again += SwayIpc::encode(frame.type, frame.payload);
    if (input.substr(0, again.size()) != again) std::abort();
    return 0;
}
