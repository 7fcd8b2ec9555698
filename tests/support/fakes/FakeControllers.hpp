// Doubles of the delegate's controllers: what they show is set by the test, what they are
// asked is written to one shared list of events ("music.perform play_pause"), and their
// answers are recognisable texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/AppDelegate.hpp"
#include "core/config/Config.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick::test {

using Events = std::vector<std::string>;

// Shows the running apps a test puts in `running`. Both snapshot methods return that list, but
// just the fresh one is counted, so a test can tell a new read from a reuse of the last.
class FakeAppWatcher : public AppWatcher {
public:
    // The base class is built from the test platform's own parts, so what is not overridden here
    // still runs against those.
    FakeAppWatcher(Events& e, Platform& p)
        : AppWatcher({.scheduler = p.scheduler,
                      .queue = p.workers.sharedQueue(),
                      .apps = {p.workspace, p.windowSystem, p.catalogue},
                      .badges = p.launcherBadges,
                      .processRunner = p.processRunner}),
          events(e) {}
    void start() override { events.push_back("apps.start"); }
    std::vector<AppInfo> snapshot() override {
        ++snapshots;
        return running;
    }
    std::vector<AppInfo> lastSnapshot() override { return running; }
    // A reference to the list the other doubles write to as well, so it shows the order of calls
    // across controllers. The list must outlive the double.
    Events& events;
    int snapshots = 0;  // fresh reads of the running apps
    std::vector<AppInfo> running;
};

// Start and refresh are noted as events; the browser and the profiles are what the test set.
// Opening a profile is seen by its answer alone, such as "edge opened Work" for the folder Work.
class FakeEdgeWatcher : public EdgeWatcher {
public:
    explicit FakeEdgeWatcher(Events& e) : events(e) {}
    void start() override { events.push_back("edge.start"); }
    void refresh() override { events.push_back("edge.refresh"); }
    std::optional<Browser> browser() const override { return chosen; }
    std::vector<EdgeProfile> found() const override { return profiles; }
    std::string open(const EdgeProfile& p) override { return "edge opened " + p.folder; }
    Events& events;
    std::optional<Browser> chosen;
    std::vector<EdgeProfile> profiles;
};

// Performing a command adds no event and leaves the artwork alone: its text is "music " and the
// command's raw value, so a test checks what came back to the caller.
class FakeMusicPlayer : public MusicPlayer {
public:
    explicit FakeMusicPlayer(Events& e) : events(e) {}
    void start() override { events.push_back("music.start"); }
    void refresh() override { events.push_back("music.refresh"); }
    std::optional<Art> art() const override { return artwork; }
    std::string perform(MediaCommand c) override {
        return "music " + std::string(MediaCommands::rawValue(c));
    }
    Events& events;
    std::optional<Art> artwork;
};

// The level shown is the test's to change: set(30) answers "volume set 30" but leaves `shown` as
// it was.
class FakeVolumeControl : public VolumeControl {
public:
    explicit FakeVolumeControl(Events& e) : events(e) {}
    void start() override { events.push_back("volume.start"); }
    void setEnabled(bool on) override {
        events.push_back(on ? "volume.enabled on" : "volume.enabled off");
        // The base still gets the switch, so this notes the call without replacing what it does.
        VolumeControl::setEnabled(on);
    }
    std::optional<std::int64_t> level() const override { return shown; }
    std::string set(std::int64_t level) override { return "volume set " + std::to_string(level); }
    Events& events;
    std::optional<std::int64_t> shown;
};

// Lists the files a test gives it and answers an opening with the file's name, without adding an
// event.
class FakeRecentWatcher : public RecentWatcher {
public:
    explicit FakeRecentWatcher(Events& e) : events(e) {}
    void start() override { events.push_back("recent.start"); }
    std::vector<RecentFile> files() const override { return list; }
    std::string open(const RecentFile& f) override { return "recent opened " + f.name; }
    Events& events;
    std::vector<RecentFile> list;
};

// Ticks are noted, so a test can count them in the shared list. A command is answered with its raw
// value and does not change `meeting`; the test sets the next view itself.
class FakeTeamsControl : public TeamsControl {
public:
    explicit FakeTeamsControl(Events& e) : events(e) {}
    void start() override { events.push_back("teams.start"); }
    void tick() override { events.push_back("teams.tick"); }
    std::optional<MeetingView> view() const override { return meeting; }
    std::string perform(MeetingCommand c) override {
        return "teams " + std::string(MeetingCommands::rawValue(c));
    }
    Events& events;
    std::optional<MeetingView> meeting;
};

// Notes each change as an event and answers with the light's name. Whether the change then shows
// in lights() depends on `applies`.
class FakeLightsControl : public LightsControl {
public:
    FakeLightsControl(Events& e, Platform& p)
        : LightsControl(p.scheduler, p.workers.sharedQueue(), p.http, p.discovery), events(e) {}
    std::vector<Light> lights() const override { return known; }
    std::string set(const Light& light, const LightChange& change) override {
        events.push_back("lights.set " + light.name + " " + change.summary());
        // Matches by id in `known`, since the caller's light may be a copy. With `applies` off the
        // state stays as it was, as with a light that did not respond, yet the answer is the same.
        if (applies)
            for (auto& l : known)
                if (l.id == light.id) l.state = l.state.applying(change);
        return "light set " + light.name;
    }
    Events& events;
    std::vector<Light> known;
    bool applies = false;  // a change shows in `known`, as on a light that answers
};

// Replaces just starting and stopping, so no real watch begins; other calls reach the base class,
// which has the platform's system source.
class FakeSystemWatcher : public SystemWatcher {
public:
    FakeSystemWatcher(Events& e, Platform& p) : SystemWatcher(p.scheduler, p.systemSource), events(e) {}
    void start() override { events.push_back("system.start"); }
    void stop() override { events.push_back("system.stop"); }
    Events& events;
};

// Shows the meeting in `upcoming` until the test changes it. Joining answers with the link it was
// given and adds no event.
class FakeCalendarWatcher : public CalendarWatcher {
public:
    FakeCalendarWatcher(Events& e, Workspace& w) : CalendarWatcher(w), events(e) {}
    void begin() override { events.push_back("calendar.begin"); }
    void stop() override { events.push_back("calendar.stop"); }
    std::optional<UpcomingMeeting> next() const override { return upcoming; }
    std::string join(const std::string& link) override { return "joined " + link; }
    Events& events;
    std::optional<UpcomingMeeting> upcoming;
};

// Of the actions here, just setAwake keeps state: it notes the event and flips what awake() shows,
// so a caller reads back what it set. Running a focus or making an item is seen by its answer.
class FakeQuickControl : public QuickControl {
public:
    FakeQuickControl(Events& e, Platform& p)
        : QuickControl({.scheduler = p.scheduler,
                        .queue = p.workers.sharedQueue(),
                        .processRunner = p.processRunner,
                        .apps = {p.workspace, p.windowSystem, p.catalogue},
                        .powerAssertions = p.powerAssertions}),
          events(e) {}
    void start() override { events.push_back("quick.start"); }
    bool focusReady() const override { return ready; }
    bool awake() const override { return isAwake; }
    std::string setAwake(bool on) override {
        events.push_back(on ? "quick.setAwake on" : "quick.setAwake off");
        isAwake = on;
        return on ? "awake on" : "awake off";
    }
    std::string runFocus(const std::string& s) override { return "focus ran " + s; }
    std::string newItem(const NewItem& item) override { return "new item " + item.label; }
    Events& events;
    bool ready = false, isAwake = false;
};

// Trusting and forgetting networks are noted but change none of the lists, so a test that expects
// a new state must set `targets`, `trustedList` and the rest itself.
class FakeNetworkWatcher : public NetworkWatcher {
public:
    FakeNetworkWatcher(Events& e, Platform& p, AccessStore& store)
        : NetworkWatcher(p.scheduler, p.workers.sharedQueue(), p.network, store), events(e) {}
    void start() override { events.push_back("network.start"); }
    std::vector<ListenTarget> trustedTargets() const override { return targets; }
    std::string summary() const override { return summaryText; }
    void trustCurrentNetworks() override { events.push_back("network.trust"); }
    void forgetAllNetworks() override { events.push_back("network.forget"); }
    std::vector<std::string> untrustedRouters() const override { return routers; }
    std::vector<NetworkLink> links() const override { return linkList; }
    std::vector<TrustedNetwork> trusted() const override { return trustedList; }
    Events& events;
    std::vector<ListenTarget> targets;
    std::string summaryText;
    std::vector<std::string> routers;
    std::vector<NetworkLink> linkList;
    std::vector<TrustedNetwork> trustedList;
};

// Carries a full set of updater settings, but starting and stopping just add events, so no update
// check begins from them.
class FakeUpdater : public Updater {
public:
    // The temporary folder is the platform's home, which keeps the updater's files inside the
    // paths the test chose.
    FakeUpdater(Events& e, Platform& p)
        : Updater(p.scheduler, p.workers.sharedQueue(), p.bundle, p.http, p.processRunner, p.workspace, p.random,
                  UpdaterSetup{.site = UpdateSite::make("downloads.test", "AB12CD34EF"), .temporaryFolder = p.paths.home()}),
          events(e) {}
    Events& events;

protected:
    void start() override { events.push_back("updater.start"); }
    void stop() override { events.push_back("updater.stop"); }
};

// Answers listings out of `found`, filtered by app, and fills in the window and element tables
// that the base class's other methods can then use.
class FakeWindowControl : public WindowControl {
public:
    FakeWindowControl(Events& e, Platform& p) : WindowControl({p.workspace, p.windowSystem, p.catalogue}), events(e) {}
    // What the next listing finds, with an element per window (handle = index + 1).
    std::vector<AppWindow> found;
    std::vector<AppWindow> list(const std::string& bundleID) override {
        events.push_back("windows.list " + bundleID);
        return fill([&](const AppWindow& w) { return w.bundleID == bundleID; });
    }
    std::vector<AppWindow> listAll(const std::vector<AppInfo>& apps) override {
        std::string ids;
        // Each id brings its own leading space: two apps a and b give "windows.listAll a b", and
        // no apps give plain "windows.listAll".
        for (const auto& a : apps) ids += " " + a.bundleID;
        events.push_back("windows.listAll" + ids);
        return fill([&](const AppWindow& w) {
            for (const auto& a : apps)
                if (a.bundleID == w.bundleID) return true;
            return false;
        });
    }
    Events& events;

private:
    // Rebuilds both tables from the windows that `keep` accepts, so a listing of one app drops the
    // windows of the listing before it.
    template <class Keep>
    std::vector<AppWindow> fill(Keep keep) {
        windows.clear();
        elements.clear();
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!keep(found[i])) continue;
            windows.push_back(found[i]);
            // The handle comes from the place in `found`, not in the filtered list: if just the
            // third window is kept, its handle is 3. A window thus has the same handle in every
            // listing while `found` stays unchanged, and 0 is never given out.
            elements[found[i].id] = AXElement{i + 1};
        }
        return windows;
    }
};

// Makes the doubles above, noting the order in which it was asked.
class FakeControllerFactory : public ControllerFactory {
public:
    // Both the platform and the event list are kept by the doubles made later, so they must
    // outlive them.
    FakeControllerFactory(Platform& p, Events& e) : ControllerFactory(p), events(e) {}
    // The assignment keeps a plain pointer for the test while the same object goes to made(),
    // which wraps it for the caller. The other doubles are made in this way too.
    std::unique_ptr<AppWatcher> appWatcher() override { return made("apps", apps = new FakeAppWatcher(events, platform_)); }
    std::unique_ptr<Updater> updater() override {
        return made("updater", updaterDouble = new FakeUpdater(events, platform_));
    }
    // Not a double: the request is noted and the base factory makes the real object. The icon
    // provider, action runner and pairing window are handled alike.
    std::unique_ptr<LockWatcher> lockWatcher() override {
        order.push_back("lock");
        return ControllerFactory::lockWatcher();
    }
    std::unique_ptr<EdgeWatcher> edgeWatcher() override { return made("edge", edge = new FakeEdgeWatcher(events)); }
    std::unique_ptr<MusicPlayer> musicPlayer() override { return made("music", music = new FakeMusicPlayer(events)); }
    std::unique_ptr<VolumeControl> volumeControl() override {
        return made("volume", volume = new FakeVolumeControl(events));
    }
    std::unique_ptr<RecentWatcher> recentWatcher() override {
        return made("recent", recent = new FakeRecentWatcher(events));
    }
    // The store is not needed, as the double is built from the event list alone.
    std::unique_ptr<TeamsControl> teamsControl(AccessStore&) override { return made("teams", teams = new FakeTeamsControl(events)); }
    std::unique_ptr<LightsControl> lightsControl() override {
        return made("lights", lights = new FakeLightsControl(events, platform_));
    }
    std::unique_ptr<SystemWatcher> systemWatcher() override {
        return made("system", system = new FakeSystemWatcher(events, platform_));
    }
    std::unique_ptr<CalendarWatcher> calendarWatcher() override {
        return made("calendar", calendar = new FakeCalendarWatcher(events, platform_.workspace));
    }
    std::unique_ptr<QuickControl> quickControl() override {
        return made("quick", quick = new FakeQuickControl(events, platform_));
    }
    // Here the store is passed on, because the network watcher's base class takes it.
    std::unique_ptr<NetworkWatcher> networkWatcher(AccessStore& store) override {
        return made("network", network = new FakeNetworkWatcher(events, platform_, store));
    }
    std::unique_ptr<IconProvider> iconProvider() override {
        order.push_back("icons");
        return ControllerFactory::iconProvider();
    }
    std::unique_ptr<ActionRunner> actionRunner() override {
        order.push_back("runner");
        return ControllerFactory::actionRunner();
    }
    std::unique_ptr<PairingWindow> pairingWindow() override {
        order.push_back("pairingWindow");
        return ControllerFactory::pairingWindow();
    }
    std::unique_ptr<WindowControl> windowControl() override {
        return made("windowControl",
                    windows = new FakeWindowControl(events, platform_));
    }

    Events& events;
    // Names of what was asked for, in order, including the objects the base factory makes. Kept
    // apart from `events`, which holds what the doubles were told once they existed.
    std::vector<std::string> order;
    // Owned by the delegate once made.
    FakeAppWatcher* apps = nullptr;
    // These pointers are null until the matching method has run, and they dangle once the owner
    // destroys the object. A second request would point them at the newer double.
    FakeUpdater* updaterDouble = nullptr;
    FakeEdgeWatcher* edge = nullptr;
    FakeMusicPlayer* music = nullptr;
    FakeVolumeControl* volume = nullptr;
    FakeRecentWatcher* recent = nullptr;
    FakeTeamsControl* teams = nullptr;
    FakeLightsControl* lights = nullptr;
    FakeSystemWatcher* system = nullptr;
    FakeCalendarWatcher* calendar = nullptr;
    FakeQuickControl* quick = nullptr;
    FakeNetworkWatcher* network = nullptr;
    FakeWindowControl* windows = nullptr;

private:
    // Notes the name and takes ownership. T is the double's own type; the returned pointer
    // converts to the base type that the factory method promises.
    template <class T>
    std::unique_ptr<T> made(const char* name, T* object) {
        order.push_back(name);
        return std::unique_ptr<T>(object);
    }
};

}  // namespace panelwick::test
