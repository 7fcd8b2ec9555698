// The logind lock source for real: sd-bus against a private bus that carries a fake logind.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/runtime/LockSource.hpp"
#include "support/fakes/FakeLockSource.hpp"
#include "support/fakes/FakeLogind.hpp"

namespace panelwick {
namespace {

using Event = LockSource::Event;
using State = LockSource::Reading::State;

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ~ScopedEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class LockSourceTest : public ::testing::Test {
protected:
    // Starts the fake with `options`, and a source that finds it through the environment.
    void start(std::vector<std::string> options = {}, std::optional<std::string> sessionID = std::nullopt) {
        logind_.emplace(std::move(options));
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", logind_->address());
        env_.set("XDG_SESSION_ID", sessionID);
        source_ = makeLinuxLockSource(context_);
    }

    void watch() {
        source_->watch([this](Event e) { events_.push_back(e); });
        settle();
    }

    // Runs the main loop until `count` events have come, or five seconds have passed.
    bool waitForEvents(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (events_.size() < count && std::chrono::steady_clock::now() < until) runFor(std::chrono::milliseconds(10));
        return events_.size() >= count;
    }

    // Runs the loop a little, for what may still be on its way.
    void settle() { runFor(std::chrono::milliseconds(150)); }

    void runFor(std::chrono::milliseconds span) {
        context_.restart();
        context_.run_for(span);
    }

    // The events since the last call.
    std::vector<Event> take() { return std::exchange(events_, {}); }

    // Sends a command to the fake, then waits for the events it should cause.
    std::vector<Event> after(const std::string& command, std::size_t expected) {
        EXPECT_EQ(logind_->command(command), "ok") << command;
        EXPECT_TRUE(waitForEvents(expected)) << command;
        settle();
        return take();
    }

    ScopedEnvironment env_;
    asio::io_context context_;
    std::optional<test::FakeLogind> logind_;
    std::unique_ptr<LockSource> source_;
    std::vector<Event> events_;
};

TEST_F(LockSourceTest, ReadsTheSessionsLockedHintAndActive) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        State want;
    };
    const Case cases[] = {
        {"unlocked and active", {}, State::unlocked},
        {"screen locked", {"--locked"}, State::locked},
        {"another session in front", {"--inactive"}, State::locked},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        start(k.options);
        EXPECT_EQ(source_->read().state, k.want);
        source_.reset();
        logind_.reset();
    }
}

TEST_F(LockSourceTest, FindsTheSessionByProcessThenByIdThenByTheUsersDisplay) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::optional<std::string> sessionID;
        State want;
        std::string detail;
    };
    const Case cases[] = {
        {"own process", {"--session-id", "c2"}, std::nullopt, State::unlocked, ""},
        {"XDG_SESSION_ID", {"--no-session-by-pid", "--no-display", "--session-id", "7"}, "7", State::unlocked, ""},
        {"display session", {"--no-session-by-pid"}, std::nullopt, State::unlocked, ""},
        {"a stale XDG_SESSION_ID falls back to the display", {"--no-session-by-pid"}, "c9", State::unlocked, ""},
        {"no session at all", {"--no-session-by-pid", "--no-display"}, "c9", State::noSession,
         "no login session for this process"},
        {"no logind on the bus", {"--no-logind"}, std::nullopt, State::noSession, "logind is not running"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        start(k.options, k.sessionID);
        auto reading = source_->read();
        EXPECT_EQ(reading.state, k.want);
        EXPECT_EQ(reading.detail, k.detail);
        source_.reset();
        logind_.reset();
    }
}

TEST_F(LockSourceTest, NoSystemBusCountsAsNoSession) {
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/panelwick-test/bus");
    source_ = makeLinuxLockSource(context_);
    auto reading = source_->read();
    EXPECT_EQ(reading.state, State::noSession);
    EXPECT_EQ(reading.detail.rfind("no system bus (", 0), 0u) << reading.detail;
    source_->watch([this](Event e) { events_.push_back(e); });
    EXPECT_FALSE(source_->lockScreen());
    settle();
    EXPECT_TRUE(events_.empty());
}

TEST_F(LockSourceTest, FollowsLogindsSignalsAndProperties) {
    start();
    ASSERT_EQ(source_->read().state, State::unlocked);
    watch();

    struct Step {
        const char* command;
        std::vector<Event> events;
        State after;
    };
    const Step steps[] = {
        {"signal lock", {Event::locked}, State::unlocked},  // told to lock; the locker has not yet
        {"locked-hint true", {Event::changed}, State::locked},
        // Told to unlock while the screen is still locked: the session still says locked.
        {"signal unlock", {Event::unlocked}, State::locked},
        {"locked-hint false", {Event::changed}, State::unlocked},
        {"active false", {Event::inactive}, State::locked},
        {"active true", {Event::active}, State::unlocked},
        {"sleep true", {Event::sleeping}, State::unlocked},
        {"sleep false", {Event::awake}, State::unlocked},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_EQ(after(s.command, s.events.size()), s.events);
        EXPECT_EQ(source_->read().state, s.after);
    }
}

TEST_F(LockSourceTest, IgnoresSignalsForgedByAnotherSender) {
    start();
    source_->read();
    watch();
    // Our connection's unique name, as logind saw it call.
    const std::string callers = logind_->command("callers");
    ASSERT_EQ(callers.rfind("ok :", 0), 0u) << callers;
    const std::string us = callers.substr(3, callers.find(' ', 3) - 3);

    // Sent straight to us, which the bus delivers whatever our match rules say.
    EXPECT_EQ(logind_->command("forge lock " + us), "ok");
    EXPECT_EQ(logind_->command("forge sleep " + us), "ok");
    EXPECT_EQ(logind_->command("forge unlock " + us), "ok");
    // logind's own signal afterwards shows the loop has read what came before it.
    EXPECT_EQ(after("signal unlock", 1), std::vector<Event>{Event::unlocked});
}

TEST_F(LockSourceTest, PicksUpASessionThatAppearsLater) {
    start({"--no-session-by-pid", "--no-display"});
    EXPECT_EQ(source_->read().state, State::noSession);
    watch();
    EXPECT_EQ(after("display true", 1), std::vector<Event>{Event::changed});
    EXPECT_EQ(source_->read().state, State::unlocked);
    // Its signals are followed from then on.
    EXPECT_EQ(after("locked-hint true", 1), std::vector<Event>{Event::changed});
    EXPECT_EQ(source_->read().state, State::locked);
}

TEST_F(LockSourceTest, LockScreenReachesTheSession) {
    start();
    source_->read();
    watch();
    EXPECT_TRUE(source_->lockScreen());
    EXPECT_EQ(logind_->command("calls"), "ok Lock");
    // The fake's locker locks, as a real one does.
    ASSERT_TRUE(waitForEvents(2));
    settle();
    EXPECT_EQ(take(), (std::vector<Event>{Event::locked, Event::changed}));
    EXPECT_EQ(source_->read().state, State::locked);
}

TEST_F(LockSourceTest, LockScreenWithoutASessionFails) {
    start({"--no-session-by-pid", "--no-display"});
    EXPECT_FALSE(source_->lockScreen());
    EXPECT_EQ(logind_->command("calls"), "ok");
}

TEST_F(LockSourceTest, EventsStopWhenTheSourceIsGone) {
    start();
    source_->read();
    watch();
    source_.reset();
    EXPECT_EQ(logind_->command("signal lock"), "ok");
    settle();
    EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace panelwick
