// Reads back the unmasked frames a server sent, independently of our own decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick::test {

struct ServerFrame {
    int opcode;
    std::string payload;
    bool operator==(const ServerFrame&) const = default;
};

// Every whole frame in `bytes`; a cut last frame is left out.
inline std::vector<ServerFrame> framesIn(std::string_view bytes) {
    std::vector<ServerFrame> frames;
    std::size_t at = 0;
    while (at + 2 <= bytes.size()) {
        const int opcode = static_cast<unsigned char>(bytes[at]) & 0x0f;
        std::size_t length = static_cast<unsigned char>(bytes[at + 1]) & 0x7f;
        std::size_t header = 2;
        if (length == 126) {
            length = (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
            header = 4;
        } else if (length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at + 2 + i]);
            header = 10;
        }
        if (at + header + length > bytes.size()) break;
        frames.push_back({opcode, std::string(bytes.substr(at + header, length))});
        at += header + length;
    }
    return frames;
}

}  // namespace panelwick::test
