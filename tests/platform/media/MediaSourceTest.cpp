/*
 * Checks that media control and audio output cope with a missing session bus or sound server. An
 * environment variable points each of them at a socket that does not exist, and every query must
 * come back empty and every command false, without an exception.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/media/AudioOutput.hpp"
#include "platform/media/MediaSource.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {
namespace {

// Points one variable elsewhere for the test's length.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        // Copies the old value before the change, because setenv may invalidate the text that
        // getenv points to.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // A variable that was not set before is removed again, which is not the same as leaving it
    // empty.
    ~Variable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(MediaSource, WithoutASessionBusNothingPlaysAndCommandsFail) {
    // Stands before the source, so the address is changed before anything connects and restored
    // after the source is gone.
    Variable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/panelwick-test-bus");
    asio::io_context io;
    auto source = makeLinuxMediaSource(io);
    int changes = 0;
    source->follow([&] { ++changes; });
    EXPECT_FALSE(source->spotifyRunning());
    // Runs the handlers that are ready without waiting, so the check is repeated after any queued
    // start-up work.
    io.poll();
    EXPECT_FALSE(source->spotifyRunning());
    EXPECT_EQ(source->currentPlayer(), std::nullopt);
    const std::string spotify(mpris::spotifyName);
    EXPECT_EQ(source->read(spotify), std::nullopt);
    EXPECT_EQ(source->artwork(spotify, 1000), std::nullopt);
    EXPECT_FALSE(source->send(spotify, MediaCommand::playPause));
    EXPECT_FALSE(source->send("org.mpris.MediaPlayer2.vlc", MediaCommand::next));
    // Failing to connect is not a change and must not call the follower.
    EXPECT_EQ(changes, 0);
}

TEST(AudioOutput, WithoutASoundServerNoLevelNoSettingAndNothingHeard) {
    Variable server("PULSE_SERVER", "unix:/nonexistent/panelwick-test-pulse");
    asio::io_context io;
    auto scheduler = makeLinuxScheduler(io);
    auto output = makeLinuxAudioOutput(*scheduler);
    output->follow([] {});
    EXPECT_EQ(output->level(), std::nullopt);
    EXPECT_FALSE(output->following());
    // 40 fails for want of a server.
    EXPECT_FALSE(output->set(40));
    EXPECT_FALSE(output->set(101));
    // Asked again, it tries again rather than keeping a dead connection.
    EXPECT_EQ(output->level(), std::nullopt);
    EXPECT_FALSE(output->following());
}

}  // namespace
}  // namespace panelwick
