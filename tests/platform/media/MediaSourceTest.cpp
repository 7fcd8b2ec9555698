#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/media/AudioOutput.hpp"
#include "platform/media/MediaSource.hpp"

namespace panelwick {
namespace {

// Points one variable elsewhere for the test's length.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~Variable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(MediaSource, WithoutASessionBusNothingPlaysAndCommandsFail) {
    Variable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/panelwick-test-bus");
    asio::io_context io;
    auto source = makeLinuxMediaSource(io);
    EXPECT_FALSE(source->spotifyRunning());
    io.poll();
    EXPECT_FALSE(source->spotifyRunning());
    EXPECT_EQ(source->systemStatus(), "");
    EXPECT_EQ(source->spotifyStatus(), "");
    EXPECT_EQ(source->systemArtwork(1000), std::nullopt);
    EXPECT_FALSE(source->send(MediaSource::Player::spotify, MediaCommand::playPause));
    EXPECT_FALSE(source->send(MediaSource::Player::system, MediaCommand::next));
}

TEST(AudioOutput, WithoutASoundServerNoLevelAndNoSetting) {
    Variable server("PULSE_SERVER", "unix:/nonexistent/panelwick-test-pulse");
    auto output = makeLinuxAudioOutput();
    EXPECT_EQ(output->read(), "");
    EXPECT_FALSE(output->set(40));
    EXPECT_FALSE(output->set(101));
    // Asked again, it tries again rather than keeping a dead connection.
    EXPECT_EQ(output->read(), "");
}

}  // namespace
}  // namespace panelwick
