// Every service the agent reaches the system through, in one bundle: LinuxPlatform fills it
// with the Linux forms, tests take it from FakePlatform.
#pragma once

namespace panelwick {

// Declarations are enough here because the bundle holds only references; code that calls a service
// must include that service's own header.
class AccessibleTree;
class Accessibility;
class AppCatalogue;
class AudioOutput;
class Bundle;
class DefaultApps;
class DocumentSearch;
class CalendarStore;
class HttpClient;
class KeyStore;
class LauncherBadges;
class LockSource;
class LoginItem;
class MediaSource;
class NetworkSystem;
class Paths;
class PowerAssertions;
class ProcessRunner;
class RandomSource;
class Scheduler;
class ServiceDiscovery;
class ScreenCapture;
class SingleCopy;
class StatusItem;
class SystemSource;
class Transport;
class WebSocketClient;
class WindowSystem;
class WorkerPool;
class Workspace;

struct Platform {
    Scheduler& scheduler;
    WorkerPool& workers;
    const Paths& paths;
    const Bundle& bundle;
    ProcessRunner& processRunner;
    AppCatalogue& catalogue;
    Workspace& workspace;
    Accessibility& accessibility;
    LockSource& lockSource;
    Transport& transport;
    StatusItem& statusItem;
    SingleCopy& singleCopy;
    RandomSource& random;
    HttpClient& http;
    KeyStore& keys;
    NetworkSystem& network;
    LoginItem& loginItem;
    WebSocketClient& webSocketClient;
    AccessibleTree& accessibleTree;
    CalendarStore& calendars;
    ServiceDiscovery& discovery;
    SystemSource& systemSource;
    MediaSource& media;
    AudioOutput& audio;
    DefaultApps& defaultApps;
    DocumentSearch& documents;
    WindowSystem& windowSystem;
    LauncherBadges& launcherBadges;
    PowerAssertions& powerAssertions;
    ScreenCapture& screenCapture;
};

}  // namespace panelwick
