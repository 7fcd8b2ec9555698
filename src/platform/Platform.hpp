// Every service the agent reaches the system through, in one bundle: LinuxPlatform fills it
// with the Linux forms, tests take it from FakePlatform.
#pragma once

namespace panelwick {

class AccessibleTree;
class Accessibility;
class AppCatalogue;
class AudioOutput;
class Bundle;
class CalendarStore;
class HttpClient;
class KeyStore;
class LockSource;
class LoginItem;
class MediaSource;
class NetworkSystem;
class Paths;
class ProcessRunner;
class RandomSource;
class Scheduler;
class ServiceDiscovery;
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
    WindowSystem& windows;
    WebSocketClient& sockets;
    AccessibleTree& accessibleTree;
    CalendarStore& calendars;
    ServiceDiscovery& discovery;
    SystemSource& systemSource;
    MediaSource& media;
    AudioOutput& audio;
};

}  // namespace panelwick
