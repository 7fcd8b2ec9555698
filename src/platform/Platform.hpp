// Every service the agent reaches the system through, in one bundle: LinuxPlatform fills it
// with the Linux forms, tests take it from FakePlatform.
#pragma once

namespace panelwick {

class Accessibility;
class AppCatalogue;
class Bundle;
class HttpClient;
class KeyStore;
class LauncherBadges;
class LockSource;
class LoginItem;
class NetworkSystem;
class Paths;
class PowerAssertions;
class ProcessRunner;
class RandomSource;
class Scheduler;
class ScreenCapture;
class SingleCopy;
class StatusItem;
class Transport;
class WindowSystem;
class WorkerPool;
class Workspace;

struct Platform {
    Scheduler& scheduler;
    WorkerPool& workers;
    const Paths& paths;
    const Bundle& bundle;
    ProcessRunner& processes;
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
    WindowSystem& windowSystem;
    LauncherBadges& launcherBadges;
    PowerAssertions& power;
    ScreenCapture& screenCapture;
};

}  // namespace panelwick
