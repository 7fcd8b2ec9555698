// The application delegate's state push: the callbacks it hands the server and the
// controllers, the live state, the broadcasts and the icons a dashboard may fetch.
#include "agent/AppDelegate.hpp"

namespace panelwick {

// ---- Callbacks

void AppDelegate::installServerCallbacks(Server& server) {
    // The server's callbacks may be called after the delegate has gone, so none may touch a member
    // before checking this. Those that return a value check it by hand, since they need an answer
    // to give; the others are wrapped in whileAlive.
    auto life = std::weak_ptr<Life>(life_);
    // With the delegate gone the answer is locked, the stricter of the two.
    server.isLocked = [life, this] { return life.expired() ? true : lock_->isLocked(); };
    server.currentMessage = [life, this] { return life.expired() ? ServerMessage::locked() : currentMessage(); };
    server.icon = [life, this](const std::string& id) {
        return life.expired() ? std::optional<std::string>() : icon(id);
    };
    server.art = [life, this]() -> std::optional<Server::Artwork> {
        if (life.expired()) return std::nullopt;
        auto art = music_->art();
        if (!art) return std::nullopt;
        // The first element is the same value live() puts into the state as art, so what a
        // dashboard is told and what it fetches agree.
        return Server::Artwork{art->first, art->second};
    };
    server.onMessage = whileAlive([this](const std::string& text, const std::string& device, Server::Reply reply) {
        handle(text, device, reply);
    });
    server.authenticate = [life, this](const std::string& token) {
        return life.expired() ? std::optional<Device>() : pairing_.device(token);
    };
    server.pair = [life, this](const std::string& code, const std::string& name) {
        // Null stands both for a refused code and for a delegate that has gone.
        return life.expired() ? std::optional<std::string>() : redeem(code, name);
    };
    server.page = [life, this](const std::string& name) {
        return life.expired() ? std::optional<std::string>() : windowPage(name);
    };
    // A server failure goes to stop(), while a note is only logged.
    server.onFailure = whileAlive([this](const std::string& text) { stop("Server: " + text); });
    server.note = whileAlive([this](const std::string& text) { log(text); });
}

// Connects each controller's change and note callbacks to the delegate. Most changes just push the
// state; those that need work first have a method or lambda of their own that does the work before
// any push.
void AppDelegate::wireControllers() {
    // Both helpers are factories: each call makes a new guarded callback, so controllers share
    // none.
    auto broadcast = [this] { return whileAlive([this] { broadcastState(); }); };
    auto toLog = [this] { return whileAlive([this](const std::string& text) { log(text); }); };
    apps_->onChange = whileAlive([this] {
        // Teams hears of the change before the broadcast, so that the state pushed is built after
        // it has reacted.
        teams_->appsChanged();
        broadcastState();
    });
    apps_->note = toLog();
    lock_->onChange = whileAlive([this] { lockChanged(); });
    lock_->note = toLog();
    edge_->onChange = broadcast();
    edge_->note = toLog();
    music_->onChange = broadcast();
    music_->note = toLog();
    volume_->onChange = broadcast();
    recent_->onChange = broadcast();
    recent_->note = toLog();
    teams_->onChange = whileAlive([this] { meetingChanged(); });
    teams_->note = toLog();
    lights_->onChange = broadcast();
    lights_->note = toLog();
    system_->onSample = whileAlive([this](const SystemView& sample) { systemSample(sample); });
    calendar_->onChange = broadcast();
    calendar_->note = toLog();
    quick_->onChange = broadcast();
    quick_->note = toLog();
    updater_->note = toLog();
    platform_.windowSystem.onNote = toLog();
    // Runs after each network check, not only when something has changed, so what it calls must be
    // cheap to repeat.
    network_->onChange = whileAlive([this] {
        updateDeviceListeners();
        updateLights();
    });
}

// ---- State push

std::vector<EdgeProfile> AppDelegate::shownProfiles() {
    // Without a browser there are no profiles. For Edge, a configured list wins over the profiles
    // found; for others, or with no such list, the found ones are filtered. icon() repeats these
    // conditions, so change both together.
    const auto browser = edge_->browser();
    if (!browser) return {};
    if (browser->key == "edge" && !edge_->configured().empty()) return edge_->configured();
    return Browser::worthShowing(edge_->found());
}

// Collects what the controllers hold now into one value. With fresh set the apps are read anew;
// otherwise the last snapshot is used.
LiveState AppDelegate::live(bool fresh) {
    const bool locked = lock_->isLocked();
    LiveState s;
    s.apps = fresh ? apps_->snapshot() : apps_->lastSnapshot();
    s.edgeProfiles = shownProfiles();
    s.installed = installed_;
    s.nowPlaying = music_->nowPlaying();
    if (auto art = music_->art()) s.art = art->first;
    s.volume = volume_->level();
    s.recent = recent_->files();
    s.meeting = teams_->view();
    s.lights = lights_->lights();
    // Windows are left out while locked, on top of lockChanged() clearing them, so a list filled
    // in during the lock does not get into the state either.
    if (!locked) s.windows = windowControl_->windows;
    s.browser = edge_->browser();
    s.nextMeeting = calendar_->next();
    s.focusReady = quick_->focusReady();
    s.awake = quick_->awake();
    s.overview = platform_.windowSystem.offersOverview();
    s.newItems = newItems_;
    return s;
}

ServerMessage AppDelegate::currentMessage() { return dispatcher_.outbound(lock_->isLocked(), live()); }

void AppDelegate::broadcastState() {
    // Controllers may report changes while there is no server; the push is then dropped.
    if (server_) server_->broadcast(currentMessage());
}

// Runs on locking and unlocking alike. The window list and its elements are cleared together so
// that neither outlives the other, and keeping awake ends on a lock. All this precedes the
// broadcast, which then shows the result.
void AppDelegate::lockChanged() {
    windowControl_->windows.clear();
    windowControl_->elements.clear();
    if (lock_->isLocked()) (void)quick_->setAwake(false);
    broadcastState();
}

void AppDelegate::meetingChanged() {
    followCall();
    broadcastState();
}

void AppDelegate::systemSample(const SystemView& sample) {
    if (!server_) return;
    if (auto message = dispatcher_.systemMessage(lock_->isLocked(), sample)) broadcastSoon(std::move(*message));
}

// Serves an icon only for an app the dashboard has reason to show: from the config, browser, new
// items, launcher, recent files, media or visible apps. Any other id gets null, so the call cannot
// be used to ask which apps are installed.
std::optional<std::string> AppDelegate::icon(const std::string& id) {
    auto allowed = [&] {
        const auto& d = dispatcher_;
        if (d.configBundleIDs.contains(id)) return true;
        if (auto browser = edge_->browser(); browser && browser->bundleID == id) {
            if (browser->key == "edge" && !edge_->configured().empty()) return true;
            if (!Browser::worthShowing(edge_->found()).empty()) return true;
        }
        for (const auto& item : newItems_)
            if (item.bundleID == id) return true;
        // Either feature can show any installed app, so the whole installed list is allowed then.
        if (d.launcherEditable || d.folders)
            for (const auto& app : installed_)
                if (app.bundleID == id) return true;
        for (const auto& file : recent_->files())
            if (file.app && *file.app == id) return true;
        if (d.hasMedia) {
            const auto& playing = music_->nowPlaying();
            if (playing && playing->bundleID == id) return true;
        }
        for (const auto& app : d.visible(apps_->lastSnapshot()))
            if (app.bundleID == id) return true;
        return false;
    };
    if (!allowed()) return std::nullopt;
    // A new item's app is installed here under a desktop id of its own.
    for (const auto& item : newItems_)
        if (item.bundleID == id)
            if (auto desktopID = quick_->desktopID(item)) return icons_->png(*desktopID);
    return icons_->png(id);
}

// Music pauses and lights come on for a call; both are undone at its end, except what the
// user changed in between.
void AppDelegate::followCall() {
    const auto view = teams_->view();
    bool inCall = view && view->inCall();
    if (inCall) {
        // Being in a call ends any grace period. Whether the call was seen over the link is noted,
        // because only such a call gets a grace when the link drops.
        callHold_.cancel();
        callOnLink_ = view->live;
    } else if (wasInCall_ && callOnLink_ && view &&
               ((view->inMeeting && !view->live) || (callHold_.active() && *view == MeetingView{.live = true}))) {
        // The interface's link dropped mid-call and the buttons show no call (or the link is back
        // with no update yet): a link that comes back within the grace is the same call, so
        // nothing is switched or paused again.
        if (!callHold_.active())
            callHold_ = platform_.scheduler.after(linkReturnGrace, whileAlive([this] {
                callOnLink_ = false;
                followCall();
            }));
        inCall = true;
    } else {
        callHold_.cancel();
        callOnLink_ = false;
    }
    // Music is handled only when the call starts or ends, so repeated updates within a call do not
    // pause it again.
    if (inCall != wasInCall_) {
        wasInCall_ = inCall;
        const auto& playing = music_->nowPlaying();
        if (inCall) {
            if (musicPausesForCalls_ && playing && playing->playing) {
                // Set first: the call's end tries to resume even when this pause failed.
                pausedForCall_ = true;
                record(thisComputer, "music paused (call started)", music_->perform(MediaCommand::playPause));
            }
        } else if (pausedForCall_) {
            // The command is a toggle, so it is sent only if the music is still paused; music the
            // user started during the call would otherwise be stopped. The flag is cleared either
            // way, so one pause leads to at most one resume.
            pausedForCall_ = false;
            const auto& now = music_->nowPlaying();
            if (now && !now->playing)
                record(thisComputer, "music resumed (call ended)", music_->perform(MediaCommand::playPause));
        }
    }
    std::vector<CallLights::Switch> seen;
    for (const auto& light : lights_->lights()) seen.emplace_back(light.id, light.state.on);
    // Stepped on each run, not just at a call's start or end, so it also sees switches made during
    // the call. With the setting turned off, the step gets false just as at a call's end.
    for (const auto& change : callLights_.step(lightsFollowCalls_ && inCall, seen)) {
        const bool on = change.second;
        const auto known = lights_->lights();
        const auto light = std::find_if(known.begin(), known.end(), [&](const Light& l) { return l.id == change.first; });
        // The lights are read again for each change, and one that is no longer listed is skipped.
        if (light == known.end()) continue;
        const auto outcome = lights_->set(*light, LightChange{.on = on});
        record(thisComputer, "light " + light->name + (on ? " on (call started)" : " off (call ended)"), outcome);
    }
}

}  // namespace panelwick
