// Every platform double, in a throw-away home, handed out as one Platform. A test may put a
// real service in place of a double before it first asks for the bundle.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeindex>

#include "platform/Platform.hpp"
#include "support/fakes/FakeAccessibility.hpp"
#include "support/fakes/FakeAccessibleTree.hpp"
#include "support/fakes/FakeCalendarStore.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakeAudioOutput.hpp"
#include "support/fakes/FakeBundle.hpp"
#include "support/fakes/FakeDefaultApps.hpp"
#include "support/fakes/FakeDocumentSearch.hpp"
#include "support/fakes/FakeDesktopServices.hpp"
#include "support/fakes/FakeHttpClient.hpp"
#include "support/fakes/FakeKeyStore.hpp"
#include "support/fakes/FakeLockSource.hpp"
#include "support/fakes/FakeLoginItem.hpp"
#include "support/fakes/FakeMediaSource.hpp"
#include "support/fakes/FakeNetworkSystem.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/fakes/FakeProcessRunner.hpp"
#include "support/fakes/FakeServiceDiscovery.hpp"
#include "support/fakes/FakeSingleCopy.hpp"
#include "support/fakes/FakeStatusItem.hpp"
#include "support/fakes/FakeSystemSource.hpp"
#include "support/fakes/FakeTransport.hpp"
#include "support/fakes/FakeWebSocketClient.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkerPool.hpp"
#include "support/ScriptedRandom.hpp"
#include "support/TempHome.hpp"

namespace panelwick::test {

// Owns the doubles and wires them into a single Platform on the first call of platform(). A test
// scripts the public doubles directly, and calls use() beforehand where it wants a real service;
// pick() then chooses between the two for each field of the bundle. The bundle is built once and
// kept, so later calls give the same object. The scheduler member is shared: the worker pool and
// the transport are constructed with it.
class FakePlatform {
public:
    FakePlatform() = default;
    // A copied transport would go on posting to the scheduler of the source, since FakeTransport
    // keeps a reference to it.
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Puts `real` in place of the double for `Service` (named as Platform names its type:
    // use<Scheduler>(*realScheduler)). Only before platform() is first called.
    template <class Service>
    void use(std::type_identity_t<Service>& real) {
        // The services in the bundle have been chosen by now, so a late replacement would have no
        // effect; throwing makes the wrong order visible.
        if (platform_) throw std::logic_error("a service put in place after the platform was handed out");
        // Service must be the exact type that platform() names, because pick() looks it up by that
        // type and casts the void pointer back to it. Only the address is kept: the caller owns
        // the object and must keep it alive while the bundle is in use. A second use() for the
        // same type overwrites the first.
        replacements_[std::type_index(typeid(Service))] = &real;
    }

    // The bundle: every double, or the real service put in its place.
    Platform& platform() {
        if (!platform_) {
            platform_.emplace(Platform{
                .scheduler = pick<Scheduler>(scheduler),
                .workers = pick<WorkerPool>(workers),
                .paths = pick<Paths>(paths),
                .bundle = pick<Bundle>(bundle),
                .processRunner = pick<ProcessRunner>(processes),
                .catalogue = pick<AppCatalogue>(catalogue),
                .workspace = pick<Workspace>(workspace),
                .accessibility = pick<Accessibility>(accessibility),
                .lockSource = pick<LockSource>(lockSource),
                .transport = pick<Transport>(transport),
                .statusItem = pick<StatusItem>(statusItem),
                .singleCopy = pick<SingleCopy>(singleCopy),
                .random = pick<RandomSource>(random),
                .http = pick<HttpClient>(http),
                .keys = pick<KeyStore>(keys),
                .network = pick<NetworkSystem>(network),
                .loginItem = pick<LoginItem>(loginItem),
                .webSocketClient = pick<WebSocketClient>(sockets),
                .accessibleTree = pick<AccessibleTree>(accessibleTree),
                .calendars = pick<CalendarStore>(calendars),
                .discovery = pick<ServiceDiscovery>(discovery),
                .systemSource = pick<SystemSource>(systemSource),
                .media = pick<MediaSource>(media),
                .audio = pick<AudioOutput>(audio),
                .defaultApps = pick<DefaultApps>(defaults),
                .documents = pick<DocumentSearch>(documents),
                .windowSystem = pick<WindowSystem>(windowSystem),
                .launcherBadges = pick<LauncherBadges>(launcherBadges),
                .powerAssertions = pick<PowerAssertions>(power),
                .screenCapture = pick<ScreenCapture>(screenCapture),
            });
            // A replacement of a type the bundle does not hold would pass silently.
            if (picked_ != replacements_.size()) throw std::logic_error("a service put in place is not in Platform");
        }
        return *platform_;
    }

    // Must stay above paths: members are constructed in declaration order, and paths reads the
    // root of this folder.
    TempHome home;
    FakePaths paths{home.root().string()};
    // Declared before workers and transport, which take it in their constructors. They are given
    // this one even when use<Scheduler>() puts another in the bundle.
    ManualScheduler scheduler;
    ManualWorkerPool workers{scheduler};
    FakeBundle bundle;
    FakeProcessRunner processes;
    FakeAppCatalogue catalogue;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeLockSource lockSource;
    FakeTransport transport{scheduler};
    FakeStatusItem statusItem;
    FakeSingleCopy singleCopy;
    SeededRandom random{7};
    FakeHttpClient http;
    FakeKeyStore keys;
    FakeNetworkSystem network;
    FakeLoginItem loginItem;
    FakeWebSocketClient sockets;
    FakeAccessibleTree accessibleTree;
    FakeCalendarStore calendars;
    FakeServiceDiscovery discovery;
    FakeSystemSource systemSource;
    FakeMediaSource media;
    FakeAudioOutput audio;
    FakeDefaultApps defaults;
    FakeDocumentSearch documents;
    FakeWindowSystem windowSystem;
    FakeLauncherBadges launcherBadges;
    FakePowerAssertions power;
    FakeScreenCapture screenCapture;

private:
    template <class Service>
    Service& pick(Service& fake) {
        const auto found = replacements_.find(std::type_index(typeid(Service)));
        if (found == replacements_.end()) return fake;
        // Counts the replacements that reached a field. With Scheduler and HttpClient replaced,
        // both are found and picked_ is 2, matching the map. Had one of them been a type that no
        // field asks for, picked_ would be 1 against 2 entries and platform() would throw.
        ++picked_;
        return *static_cast<Service*>(found->second);
    }

    // Each pointer is stored from a Service pointer under the type id of that same Service, which
    // is what makes the static_cast in pick() valid.
    std::map<std::type_index, void*> replacements_;
    std::size_t picked_ = 0;
    std::optional<Platform> platform_;
};

}  // namespace panelwick::test
