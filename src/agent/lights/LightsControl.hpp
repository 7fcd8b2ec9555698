// The key lights on trusted networks: found by DNS-SD, let in only inside a trusted subnet,
// polled every 3 s, switched and dimmed by HTTP PUT. Everything here runs on the main thread;
// the lights' HTTP runs on a worker queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/lights/Lights.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/lights/ServiceDiscovery.hpp"

namespace panelwick {

class HttpClient;
class WorkQueue;

class LightsControl {
public:
    // A trusted subnet: dotted IPv4 address and mask.
    using Subnet = ElgatoLights::Subnet;

    static constexpr std::chrono::seconds pollInterval{3};
    // A poll answer read this soon after a change is sent is not taken: the light may not
    // have applied it yet.
    static constexpr std::chrono::milliseconds settleAfterChange{2000};
    static constexpr int missesToDrop = 3;
    static constexpr std::chrono::milliseconds readLimit{2000};
    // A light on the local network answers in milliseconds or not at all.
    static constexpr std::chrono::seconds changeLimit{3};
    // Changes to one light on their way at once; a newer one waits (only the latest) for one
    // of them, so a light that never answers holds few workers and never delays another.
    static constexpr int maxChangesInFlight = 2;

    // Idle: no lights, no trusted subnets; nothing starts until a trusted subnet is given.
    LightsControl(Scheduler& scheduler, WorkQueue& queue, HttpClient& http, ServiceDiscovery& discovery);
    virtual ~LightsControl();
    LightsControl(const LightsControl&) = delete;
    LightsControl& operator=(const LightsControl&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // A different list (another order counts) forgets every light and restarts discovery;
    // the empty list stops it.
    virtual void setTrusted(std::vector<Subnet> subnets);
    const std::vector<Subnet>& trusted() const { return trusted_; }
    // By name, then by id (code-point order).
    virtual std::vector<Light> lights() const { return lights_; }
    // "light has gone", "refused: not on a trusted network" or "ok"; the change is sent and
    // shown at once, its answer never awaited.
    virtual std::string set(const Light& light, const LightChange& change);

    static constexpr const char* untrustedNote =
        "Lights: one was found but is not on a trusted network, so it is left alone";

private:
    struct Life {};
    void restart();
    void browseResults(std::vector<ServiceDiscovery::Service> results);
    void resolve(const std::string& id, const ServiceDiscovery::Service& service);
    void introduce(const std::string& id, const std::string& serviceName, const std::string& host, int port);
    void introduced(const std::string& id, const std::string& name, const std::string& host, int port,
                    const std::optional<std::string>& answer);
    void poll();
    void polled(const Light& light, const std::optional<std::string>& answer);
    struct Change {
        std::string url, body;
        std::uint64_t number = 0;
    };
    void put(const std::string& id, std::string url, std::string body);
    void send(const std::string& id, Change change);
    bool isKnown(const std::string& id) const;
    void replace(std::vector<Light> lights);
    void report(const std::string& text);
    // Runs `f` on the main thread only while this controller lives and no restart came between.
    template <class F>
    auto current(F f);

    Scheduler& scheduler_;
    WorkQueue& queue_;
    HttpClient& http_;
    ServiceDiscovery& discovery_;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    std::uint64_t generation_ = 0;

    std::vector<Light> lights_;
    std::vector<Subnet> trusted_;
    std::unique_ptr<ServiceDiscovery::Browser> browser_;
    TimerHandle timer_;
    std::map<std::string, ServiceDiscovery::Service> announced_;
    std::set<std::string> resolving_;
    std::map<std::string, int> misses_;
    std::string reported_;
    std::map<std::string, Scheduler::MonotonicTime> sent_;
    // Per light: the number of its newest change (read by the workers, so a change that a
    // newer one overtook before it started is not sent), the changes on their way and the
    // one waiting for them.
    struct Changes {
        std::shared_ptr<std::atomic<std::uint64_t>> newest = std::make_shared<std::atomic<std::uint64_t>>(0);
        int inFlight = 0;
        std::optional<Change> waiting;
    };
    std::map<std::string, Changes> changes_;
};

}  // namespace panelwick
