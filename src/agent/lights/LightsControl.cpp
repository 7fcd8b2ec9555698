/*
 * Service names from discovery become announced entries; each one not yet listed is resolved to a
 * host and port, checked against the trusted subnets and asked for its name and state before it
 * joins the list. A repeating timer re-reads the listed lights and tries the unlisted ones again.
 * A change from the caller shows in the list at once, while its request goes out through a
 * per-light queue. Changes to the list pass through one method that calls onChange when something
 * differs. Jobs on workers use copied values, the HTTP client and a shared counter, and their
 * results come back through callbacks that check the controller still lives.
 */
#include "agent/lights/LightsControl.hpp"

#include <algorithm>

#include "core/base/Url.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

namespace {

// The host goes in as it stands, so callers put the result through validAddress before any
// request. The path brings its own leading slash.
std::string address(const std::string& host, std::int64_t port, std::string_view path) {
    return "http://" + host + ":" + std::to_string(port) + std::string(path);
}

bool validAddress(const std::string& url) { return Url::parse(url).has_value(); }

// The answer's bytes, or none: a failed or cut transfer is no answer; the status is not looked at.
std::optional<std::string> bytesOf(const HttpAnswer& answer) {
    if (answer.outcome != HttpAnswer::Outcome::received) return std::nullopt;
    return answer.body;
}

// Returns only with the answer or the failure in hand, so it is called inside queued jobs and not
// on the main thread.
std::optional<std::string> fetch(HttpClient& http, const std::string& url) {
    return bytesOf(http.local({.url = url,
                               .maxBytes = static_cast<std::int64_t>(ElgatoLights::maxAnswerBytes),
                               .timeLimit = LightsControl::readLimit}));
}

}  // namespace

LightsControl::LightsControl(Scheduler& scheduler, WorkQueue& queue, HttpClient& http, ServiceDiscovery& discovery)
    : scheduler_(scheduler), queue_(queue), http_(http), discovery_(discovery) {}

LightsControl::~LightsControl() {
    // Life goes first: a callback that arrives while the browser is torn down, or later from a
    // worker, then finds it expired and touches no member.
    life_.reset();
    browser_.reset();
}

template <class F>
auto LightsControl::current(F f) {
    // The generation is copied when the callback is wrapped. Wrapped at 4, it does nothing once a
    // restart has made the count 5. Life is tested first because generation_ may only be read
    // while the controller exists.
    return [this, life = std::weak_ptr<Life>(life_), generation = generation_, f = std::move(f)](auto&&... args) mutable {
        if (life.expired() || generation != generation_) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

void LightsControl::setTrusted(std::vector<Subnet> subnets) {
    if (subnets == trusted_) return;
    trusted_ = std::move(subnets);
    restart();
}

void LightsControl::restart() {
    // Raised before anything is torn down, so callbacks from the old browser, timer and workers
    // are void from here on. The new browser and timer are wrapped further down and carry the new
    // number.
    ++generation_;
    browser_.reset();
    timer_.cancel();
    announced_.clear();
    resolving_.clear();
    misses_.clear();
    // A change still waiting was for a light this restart forgets.
    for (auto& [id, changes] : changes_) changes.waiting.reset();
    // The entries in changes_ stay, only their waiting change is gone: jobs already queued still
    // count inFlight down when they finish, restart or not.
    replace({});
    if (trusted_.empty()) return;
    browser_ = discovery_.browse(ElgatoLights::serviceType,
                                 {.results = current([this](std::vector<ServiceDiscovery::Service> results) {
                                      browseResults(std::move(results));
                                  }),
                                  .failed = current([this](const std::string& why) {
                                      report("Lights: none can be found, since " + why);
                                  })});
    timer_ = scheduler_.every(pollInterval, current([this] { poll(); }));
}

void LightsControl::browseResults(std::vector<ServiceDiscovery::Service> results) {
    std::map<std::string, ServiceDiscovery::Service> fresh;
    // Results with the same id fall together here, and the last one wins.
    for (auto& service : results) fresh[ElgatoLights::id(service.name)] = std::move(service);
    announced_ = std::move(fresh);
    std::vector<Light> kept;
    for (const auto& light : lights_)
        if (announced_.contains(light.id)) kept.push_back(light);
    // Lights no longer announced leave the list at once, without waiting for missed polls.
    replace(std::move(kept));
    for (const auto& [id, service] : announced_) {
        if (!isKnown(id)) resolve(id, service);
    }
}

void LightsControl::resolve(const std::string& id, const ServiceDiscovery::Service& service) {
    // The insert is both test and claim. Browse results and polls may both ask for the same id;
    // the second is ignored until the first attempt ends and erases it, as each way out of the
    // attempt does.
    if (!browser_ || !resolving_.insert(id).second) return;
    browser_->resolve(service, current([this, id, name = service.name](std::optional<ServiceDiscovery::Endpoint> end) {
        if (!end) {
            resolving_.erase(id);
            return;
        }
        // Only the address itself: a scope suffix names an interface, not the light.
        const std::string host = end->host.substr(0, end->host.find('%'));
        // Checked before introduce, so no HTTP request goes to a host that fails. The id is
        // released, so the next poll tries it again, and report swallows the same note when it
        // repeats.
        if (!ElgatoLights::mayUse(host, end->port, trusted_)) {
            resolving_.erase(id);
            report(untrustedNote);
            return;
        }
        introduce(id, name, host, end->port);
    }));
}

void LightsControl::introduce(const std::string& id, const std::string& serviceName, const std::string& host,
                              int port) {
    const auto infoURL = address(host, port, "/elgato/accessory-info");
    const auto lightsURL = address(host, port, "/elgato/lights");
    if (!validAddress(infoURL) || !validAddress(lightsURL)) {
        resolving_.erase(id);
        return;
    }
    // The name first, then the state, both off the main thread.
    queue_.run(
        [&http = http_, infoURL, lightsURL, serviceName] {
            const auto info = fetch(http, infoURL);
            // A failed read or an empty display name falls back to the announced service name, so
            // a missing name does not keep a light out. A missing state does, in introduced.
            std::string name = info ? ElgatoLights::displayName(*info).value_or("") : "";
            if (name.empty()) name = ElgatoLights::cleanName(serviceName);
            return std::make_pair(std::move(name), fetch(http, lightsURL));
        },
        current([this, id, host, port](std::pair<std::string, std::optional<std::string>> result) {
            introduced(id, result.first, host, port, result.second);
        }));
}

void LightsControl::introduced(const std::string& id, const std::string& name, const std::string& host, int port,
                               const std::optional<std::string>& answer) {
    resolving_.erase(id);
    const auto state = answer ? ElgatoLights::parse(*answer) : std::nullopt;
    // Browse results may have dropped the service while the worker was reading, without a restart,
    // so the announcement is checked again. A light turned away here stays unlisted, and the next
    // poll resolves it anew.
    if (!state || !announced_.contains(id) || !ElgatoLights::mayUse(host, port, trusted_)) return;
    std::vector<Light> next;
    for (const auto& light : lights_)
        if (light.id != id) next.push_back(light);
    next.push_back(Light{.id = id, .name = name, .host = host, .port = port, .state = *state});
    std::stable_sort(next.begin(), next.end(), [](const Light& a, const Light& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    // Counted before replace, which takes the list away by move.
    report("Lights: " + std::to_string(next.size()) + " found");
    replace(std::move(next));
}

void LightsControl::poll() {
    for (const auto& [id, service] : announced_) {
        if (!isKnown(id)) resolve(id, service);
    }
    for (const auto& light : lights_) {
        const auto url = address(light.host, light.port, "/elgato/lights");
        if (!validAddress(url)) continue;
        // The callback holds a copy of the light, since the list may have changed by the time the
        // answer is back; polled looks it up again by id.
        queue_.run([&http = http_, url] { return fetch(http, url); },
                   current([this, light](std::optional<std::string> answer) { polled(light, answer); }));
    }
}

void LightsControl::polled(const Light& light, const std::optional<std::string>& answer) {
    const auto at = std::find_if(lights_.begin(), lights_.end(), [&](const Light& l) { return l.id == light.id; });
    if (at == lights_.end()) return;
    const auto state = answer ? ElgatoLights::parse(*answer) : std::nullopt;
    if (!state) {
        // Misses one and two keep the light, the third in a row drops it. It stays announced, so
        // the next poll resolves it afresh and can pick up a new address.
        if (++misses_[light.id] < missesToDrop) return;
        misses_.erase(light.id);
        std::vector<Light> next = lights_;
        next.erase(next.begin() + (at - lights_.begin()));
        replace(std::move(next));
        return;
    }
    // An answer that parses ends the run of misses even when its state is ignored just below.
    misses_.erase(light.id);
    // With a change sent at 10.0 s, an answer handled at 11.5 s is ignored and one at 12.0 s is
    // taken. Otherwise a state read before the change could switch the shown light back.
    if (const auto sent = sent_.find(light.id);
        sent != sent_.end() && scheduler_.monotonic() - sent->second < settleAfterChange)
        return;
    std::vector<Light> next = lights_;
    next[static_cast<std::size_t>(at - lights_.begin())].state = *state;
    replace(std::move(next));
}

std::string LightsControl::set(const Light& light, const LightChange& change) {
    const auto at = std::find_if(lights_.begin(), lights_.end(), [&](const Light& l) { return l.id == light.id; });
    if (at == lights_.end()) return "light has gone";
    // Only the id of the caller's light is used. Host, port and state come from the list, as the
    // caller's copy may be old.
    const Light stored = *at;
    if (!ElgatoLights::mayUse(stored.host, stored.port, trusted_)) return "refused: not on a trusted network";
    auto url = address(stored.host, stored.port, "/elgato/lights");
    if (!validAddress(url)) return "refused: not on a trusted network";
    // The change is applied to the stored state, which already includes earlier changes, since the
    // list is updated without waiting for the light. A newer request can therefore stand in for an
    // older one that is skipped.
    const LightState state = stored.state.applying(change);
    sent_[stored.id] = scheduler_.monotonic();
    put(stored.id, std::move(url), ElgatoLights::body(state));
    std::vector<Light> next = lights_;
    next[static_cast<std::size_t>(at - lights_.begin())].state = state;
    replace(std::move(next));
    return "ok";
}

void LightsControl::put(const std::string& id, std::string url, std::string body) {
    auto& changes = changes_[id];
    // The counter starts at 0, so a light's first change is number 1. Only the main thread stores
    // to it and workers just load it, so load and store need not be one atomic step.
    Change change{.url = std::move(url), .body = std::move(body), .number = changes.newest->load() + 1};
    changes.newest->store(change.number);
    // With changes 5 and 6 in flight, 7 waits; if 8 comes it takes the place of 7, and goes out
    // when 5 or 6 finishes.
    if (changes.inFlight >= maxChangesInFlight) {
        changes.waiting = std::move(change);
        return;
    }
    send(id, std::move(change));
}

void LightsControl::send(const std::string& id, Change change) {
    auto& changes = changes_[id];
    ++changes.inFlight;
    queue_.run(
        [&http = http_, newest = changes.newest, change = std::move(change)] {
            // An overtaken change sends nothing, but its completion below still runs and frees its
            // place.
            if (newest->load() != change.number) return;
            (void)http.local({.method = "PUT",
                              .url = change.url,
                              .headers = {"Content-Type: application/json"},
                              .body = change.body,
                              .maxBytes = static_cast<std::int64_t>(ElgatoLights::maxAnswerBytes),
                              .timeLimit = changeLimit});
        },
        [this, life = std::weak_ptr<Life>(life_), id] {
            // Deliberately tied to life alone and not to the generation: if a restart voided this
            // callback, inFlight would never come down and the light would stay at its limit.
            if (life.expired()) return;
            auto& changes = changes_[id];
            --changes.inFlight;
            if (!changes.waiting) return;
            Change next = std::move(*changes.waiting);
            changes.waiting.reset();
            send(id, std::move(next));
        });
}

bool LightsControl::isKnown(const std::string& id) const {
    return std::any_of(lights_.begin(), lights_.end(), [&](const Light& l) { return l.id == id; });
}

void LightsControl::replace(std::vector<Light> lights) {
    // An equal list is dropped here, so a poll that finds nothing new does not call onChange.
    if (lights == lights_) return;
    lights_ = std::move(lights);
    if (onChange) onChange();
}

void LightsControl::report(const std::string& text) {
    // Only the latest text is compared; an older note may be shown again after a different one.
    if (text == reported_) return;
    reported_ = text;
    if (note) note(text);
}

}  // namespace panelwick
