/*
 * Browses the local network for services of one type through Avahi and turns a found service into
 * an IPv4 address and port. Each browse owns a client and a poll thread. Callbacks on that thread
 * keep the list of services, and every result, failure or resolved endpoint goes back to the main
 * thread through the scheduler. A resolve call enters the other way, taking the poll's lock to add
 * a resolver beside the running browser. A shared flag silences work still queued when the browser
 * is destroyed.
 */
#include "platform/lights/ServiceDiscovery.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <set>

#include "platform/common/LateLibrary.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

// The client library with its D-Bus library, loaded at the first browse: only the key lights
// look for services, and an agent without them maps neither. Its table is looked up through
// the client, which finds the common library's functions too.
struct Avahi {
// Every Avahi call goes through this table, so a function newly called in this file has to be
// listed here. Listing it also makes it required: a library without it counts as not installed.
#define PANELWICK_AVAHI_FUNCTIONS(X)                                                                   \
    X(avahi_address_snprint) X(avahi_client_errno) X(avahi_client_free) X(avahi_client_new)            \
    X(avahi_service_browser_new) X(avahi_service_resolver_free) X(avahi_service_resolver_new)          \
    X(avahi_strerror) X(avahi_threaded_poll_free) X(avahi_threaded_poll_get) X(avahi_threaded_poll_lock) \
    X(avahi_threaded_poll_new) X(avahi_threaded_poll_start) X(avahi_threaded_poll_stop)                \
    X(avahi_threaded_poll_unlock)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_AVAHI_FUNCTIONS)
#undef PANELWICK_AVAHI_FUNCTIONS

    // None when the client is not installed or lacks a function; never unloaded.
    static const Avahi* get() { return late::load<Avahi>("libavahi-client.so.3"); }
};

std::string reason(const Avahi& avahi, int error) {
    if (error == AVAHI_ERR_NO_DAEMON) return "the Avahi daemon (avahi-daemon) is not running";
    return std::string("Avahi: ") + avahi.avahi_strerror(error);
}

// One browse: its own client on its own poll thread. Avahi's callbacks run on that thread
// with the poll's lock held; they only post copies to the main thread.
class AvahiBrowser final : public ServiceDiscovery::Browser {
public:
    AvahiBrowser(Scheduler& main, std::string_view type, ServiceDiscovery::Handlers handlers)
        : main_(main), handlers_(std::move(handlers)) {
        if (!avahi_) {
            fail("the Avahi client library (libavahi-client3) is not installed");
            return;
        }
        poll_ = avahi_->avahi_threaded_poll_new();
        if (!poll_) {
            fail("Avahi: no memory");
            return;
        }
        int error = 0;
        // Without the no-fail flag, a missing daemon makes this return null with the cause in
        // `error`, rather than leaving a client that waits for the daemon.
        client_ = avahi_->avahi_client_new(avahi_->avahi_threaded_poll_get(poll_), AvahiClientFlags(0), onClient, this, &error);
        if (!client_) {
            fail(reason(*avahi_, error));
            return;
        }
        // Avahi wants a null-terminated string, which a string_view does not promise.
        const std::string typeText(type);
        browser_ = avahi_->avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, typeText.c_str(), nullptr,
                                             AvahiLookupFlags(0), onBrowse, this);
        if (!browser_) {
            fail(reason(*avahi_, avahi_->avahi_client_errno(client_)));
            return;
        }
        // Started last: client and browser are complete before any other thread can touch them, so
        // the constructor needs no lock. An earlier return leaves running_ false, and the object
        // stays usable but finds nothing.
        if (avahi_->avahi_threaded_poll_start(poll_) < 0) {
            fail("Avahi: the poll thread could not start");
            return;
        }
        running_ = true;
    }

    ~AvahiBrowser() override {
        *alive_ = false;
        // Stopping joins the thread: no callback runs after this.
        if (running_) avahi_->avahi_threaded_poll_stop(poll_);
        if (client_) avahi_->avahi_client_free(client_);  // frees the browser and the resolvers too
        if (poll_) avahi_->avahi_threaded_poll_free(poll_);
        // These are the resolves not yet answered. Freeing the client ended their resolvers
        // without a callback, so their `done` is dropped uncalled.
        for (auto* pending : pending_) delete pending;
    }

    // Call on the main thread. `done` gets the endpoint, or nullopt when the browse never started,
    // the resolver could not be made or the lookup failed.
    void resolve(const ServiceDiscovery::Service& service,
                 std::function<void(std::optional<ServiceDiscovery::Endpoint>)> done) override {
        if (!running_) {
            post([done = std::move(done)] { done(std::nullopt); });
            return;
        }
        auto* pending = new Pending{this, std::move(done)};
        // The lock holds onResolve back until `pending` is in the set. Otherwise a quick answer
        // could delete it first, and the insert would leave a dangling pointer for the destructor
        // to delete again.
        avahi_->avahi_threaded_poll_lock(poll_);
        AvahiServiceResolver* resolver = avahi_->avahi_service_resolver_new(
            client_, service.interfaceIndex, AVAHI_PROTO_INET, service.name.c_str(), service.type.c_str(),
            service.domain.c_str(), AVAHI_PROTO_INET, AvahiLookupFlags(0), onResolve, pending);
        if (resolver) pending_.insert(pending);
        avahi_->avahi_threaded_poll_unlock(poll_);
        if (!resolver) {
            // No callback will come for this one and it never entered the set, so it is answered
            // and freed here.
            post([done = std::move(pending->done)] { done(std::nullopt); });
            delete pending;
        }
    }

private:
    // What one resolver's callback needs, passed through Avahi's single opaque pointer.
    struct Pending {
        AvahiBrowser* owner;
        std::function<void(std::optional<ServiceDiscovery::Endpoint>)> done;
    };

    // Runs `work` on the main thread while this browser lives.
    template <class F>
    void post(F work) {
        // The flag is held by shared pointer, so it outlives the browser, and it is tested when
        // the work runs, not when it is posted. It is a plain bool, so the browser must be
        // destroyed on the main thread too.
        main_.post([alive = alive_, work = std::move(work)]() mutable {
            if (*alive) work();
        });
    }

    // Only the first reason is reported. When the client fails, the browser on it may fail as
    // well, and the handler still hears once.
    void fail(std::string why) {
        if (failed_) return;
        failed_ = true;
        post([this, why = std::move(why)] {
            if (handlers_.failed) handlers_.failed(why);
        });
    }

    // Avahi can call this from inside avahi_client_new, before client_ is set, hence the `client`
    // argument for the error.
    static void onClient(AvahiClient* client, AvahiClientState state, void* opaque) {
        auto* self = static_cast<AvahiBrowser*>(opaque);
        if (state == AVAHI_CLIENT_FAILURE) self->fail(reason(*self->avahi_, self->avahi_->avahi_client_errno(client)));
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                         void* opaque) {
        auto* self = static_cast<AvahiBrowser*>(opaque);
        if (event == AVAHI_BROWSER_FAILURE) {
            self->fail(reason(*self->avahi_, self->avahi_->avahi_client_errno(self->client_)));
            return;
        }
        // The remaining events only tell how far the browse has come and change no entry.
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
        ServiceDiscovery::Service service{name ? name : "", type ? type : "", domain ? domain : "",
                                          static_cast<int>(interface)};
        auto& found = self->found_;
        const auto at = std::find(found.begin(), found.end(), service);
        if (event == AVAHI_BROWSER_NEW && at == found.end()) found.push_back(std::move(service));
        if (event == AVAHI_BROWSER_REMOVE && at != found.end()) found.erase(at);
        // Sends a copy of the whole list, not the change, since this thread goes on editing
        // found_. A service added, announced again and then removed yields lists of one, one and
        // zero entries.
        self->post([self, results = found] {
            if (self->handlers_.results) self->handlers_.results(results);
        });
    }

    // Answers a resolve once, found or failed, then frees the resolver. A resolver left in place
    // could call again with the deleted `pending`.
    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char*, const char*, const char*, const char*, const AvahiAddress* address,
                          uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* opaque) {
        auto* pending = static_cast<Pending*>(opaque);
        AvahiBrowser* self = pending->owner;
        const Avahi& avahi = *self->avahi_;
        std::optional<ServiceDiscovery::Endpoint> endpoint;
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            if (avahi.avahi_address_snprint(text, sizeof text, address)) endpoint = ServiceDiscovery::Endpoint{text, port};
        }
        avahi.avahi_service_resolver_free(resolver);
        self->pending_.erase(pending);
        self->post([done = std::move(pending->done), endpoint = std::move(endpoint)] { done(endpoint); });
        delete pending;
    }

    const Avahi* avahi_ = Avahi::get();
    Scheduler& main_;
    ServiceDiscovery::Handlers handlers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    bool running_ = false;
    bool failed_ = false;                   // touched under the poll's lock (or before the thread runs)
    std::vector<ServiceDiscovery::Service> found_;  // the poll thread's own
    std::set<Pending*> pending_;            // under the poll's lock
};

// Holds no state between browses; the scheduler is kept by reference and must outlive this object
// and its browsers.
class AvahiServiceDiscovery final : public ServiceDiscovery {
public:
    explicit AvahiServiceDiscovery(Scheduler& main) : main_(main) {}
    std::unique_ptr<Browser> browse(std::string_view type, Handlers handlers) override {
        return std::make_unique<AvahiBrowser>(main_, type, std::move(handlers));
    }

private:
    Scheduler& main_;
};

}  // namespace

std::unique_ptr<ServiceDiscovery> makeLinuxServiceDiscovery(Scheduler& main) {
    return std::make_unique<AvahiServiceDiscovery>(main);
}

}  // namespace panelwick
