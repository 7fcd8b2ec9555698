// Every service the agent reaches the system through, in one bundle: LinuxPlatform fills it
// with the Linux forms, tests take it from FakePlatform.
#pragma once

namespace panelwick {

class Accessibility;
class AppCatalogue;
class AudioOutput;
class Bundle;
class DefaultApps;
class DocumentSearch;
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
    ServiceDiscovery& discovery;
    SystemSource& systemSource;
    MediaSource& media;
    AudioOutput& audio;
    DefaultApps& defaults;
    DocumentSearch& documents;
    // None while this computer has no window service: windows are then never raised.
    WindowSystem* windows = nullptr;
};

}  // namespace panelwick
