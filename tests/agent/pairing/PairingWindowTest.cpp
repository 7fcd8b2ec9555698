/*
 * Checks the text a pairing window writes when it opens and closes, and the QR symbol drawn with
 * it. Two window tests read the output from a string, while a later one hands the window real
 * descriptors, a pipe and a pseudo-terminal. The drawing is also decoded back into modules and
 * compared with the symbol from makeQRCode, so both must agree on size and quiet zone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

#include "agent/pairing/PairingWindow.hpp"
#include "platform/pairing/QRCode.hpp"

namespace panelwick {
namespace {

const std::string link = "https://studio.local:8443/#k=" + std::string(64, 'a') + "&t=" + std::string(32, 'b');

// The sink keeps a pointer to this object, so a Screen must outlive its window and stay where it
// is; the tests declare it first for that reason.
struct Screen {
    std::string text;
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view part) { text.append(part); };
    }
};

TEST(PairingWindow, ShowsTheLatestPairingUntilClosed) {
    Screen screen;
    PairingWindow window(screen.sink());
    EXPECT_EQ(window.shown(), std::nullopt);
    window.show({"123456", "https://box.local:8443/", link});
    // Showing again without a close replaces the pairing, and closing twice is allowed.
    window.show({"654321", "https://box.local:8443/", link});
    ASSERT_TRUE(window.shown());
    EXPECT_EQ(window.shown()->code, "654321");
    window.close();
    window.close();
    EXPECT_EQ(window.shown(), std::nullopt);
}

TEST(PairingWindow, DrawsTheCodeTheAddressAndTheSquare) {
    Screen screen;
    PairingWindow window(screen.sink());
    window.show({"000042", "https://studio.local:8443/", link});
    const std::string& out = screen.text;
    EXPECT_NE(out.find("Pair a device\n"), std::string::npos);
    EXPECT_NE(out.find("    000 042\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Scan the square with the Quillaby app (or the camera), name the device and tap Pair. "
                       "No camera? Open https://studio.local:8443/ and enter this code. Either works once and "
                       "expires in two minutes.\n"),
              std::string::npos);
    auto code = makeQRCode(link);
    ASSERT_TRUE(code);
    EXPECT_NE(out.find(PairingWindow::drawing(*code)), std::string::npos);
    // The square comes first, then the code, then the words.
    EXPECT_LT(out.find("\x1b[0m"), out.find("000 042"));
    EXPECT_LT(out.find("000 042"), out.find("Scan the square"));
    screen.text.clear();
    window.close();
    EXPECT_EQ(screen.text, "Pairing window closed.\n");
}

TEST(PairingWindow, TextsOfTheWindow) {
    EXPECT_EQ(PairingWindow::codeLabel("123456"), "123 456");
    EXPECT_EQ(PairingWindow::codeLabel("000042"), "000 042");
}

// Reading the half blocks back gives the symbol with its quiet zone.
TEST(PairingWindow, TheDrawingHoldsEveryModule) {
    auto code = makeQRCode(link);
    ASSERT_TRUE(code);
    EXPECT_GE(code->size, 21);
    EXPECT_EQ((code->size - 17) % 4, 0);
    const std::string drawing = PairingWindow::drawing(*code);
    // Four light modules border each side, so size 21 gives side 29. Two rows share one text line:
    // 29 rows take (29 + 1) / 2 = 15 lines, and the lower half of the last line is a filler row
    // that is not compared.
    const int side = code->size + 8;
    std::vector<std::vector<bool>> seen;
    std::size_t at = 0;
    int lines = 0;
    while (at < drawing.size()) {
        const std::size_t end = drawing.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string_view line(drawing.data() + at, end - at);
        std::vector<bool> top, bottom;
        // A foreground colour (30 dark, 97 light) gives the upper module, a background colour (40
        // dark, 107 light) the lower one. Each escape adds an entry, so the drawing must write the
        // colours for every module, even where they repeat.
        for (std::size_t i = 0; i + 1 < line.size();) {
            if (line.substr(i).starts_with("\x1b[30m")) top.push_back(true), i += 5;
            else if (line.substr(i).starts_with("\x1b[97m")) top.push_back(false), i += 5;
            else if (line.substr(i).starts_with("\x1b[40m")) bottom.push_back(true), i += 5;
            else if (line.substr(i).starts_with("\x1b[107m")) bottom.push_back(false), i += 6;
            else if (line.substr(i).starts_with("\xe2\x96\x80")) i += 3;
            else if (line.substr(i).starts_with("\x1b[0m")) i += 4;
            else FAIL() << "unexpected byte at " << i;
        }
        ASSERT_EQ(static_cast<int>(top.size()), side);
        seen.push_back(top);
        seen.push_back(bottom);
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, (side + 1) / 2);
    // Coordinates run from -4 to size + 3, so at must also answer outside the symbol, with false
    // for the light border.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) EXPECT_EQ(seen[y][x], code->at(x - 4, y - 4)) << x << "," << y;
}

TEST(PairingWindow, OnlyATerminalIsDrawnOn) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    {
        PairingWindow window(pipeEnds[1]);
        window.show({"123456", "https://box.local:8443/", link});
        window.close();
    }
    char buffer[64];
    // The write end is still open and the pipe is non-blocking, so an empty pipe gives -1; 0 would
    // mean that the window had closed the descriptor.
    EXPECT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), -1);  // nothing was written
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The terminal's reader: the drawing is larger than what a terminal buffers.
    std::string out;
    // Reading starts before show, which could otherwise block on a full terminal buffer. The whole
    // of out is searched because the code may be split between two reads, and the test looks at
    // out only after join.
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;) {
            out.append(chunk, static_cast<std::size_t>(n));
            if (out.find("123 456") != std::string::npos) return;
        }
    });
    {
        PairingWindow window(terminal);
        window.show({"123456", "https://box.local:8443/", link});
    }
    reader.join();
    EXPECT_NE(out.find("123 456"), std::string::npos);
    ::close(terminal);
    ::close(master);
}

TEST(QRCode, LongTextsHaveNone) {
    // Lower-case text needs byte mode, in which the largest QR symbol holds 2953 bytes: 2000 fit,
    // 3000 do not.
    EXPECT_FALSE(makeQRCode(""));
    EXPECT_FALSE(makeQRCode(std::string(3000, 'x')));
    EXPECT_TRUE(makeQRCode(std::string(2000, 'x')));
}

}  // namespace
}  // namespace panelwick
