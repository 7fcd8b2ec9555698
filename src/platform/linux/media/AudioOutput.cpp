#include "platform/media/AudioOutput.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <vector>

#include "core/media/Volume.hpp"
#include "platform/common/LateLibrary.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;
// One read or one setting, connecting included; then it ends as failed.
constexpr std::chrono::milliseconds operationLimit{3000};

// The client library, loaded at the first connection: the volume is off by default, and the
// library with its codecs is about a megabyte mapped that an agent without it never uses.
struct Pulse {
#define PANELWICK_PULSE_FUNCTIONS(X)                                                                  \
    X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_server_info)                    \
    X(pa_context_get_sink_info_by_name) X(pa_context_get_state) X(pa_context_new_with_proplist)     \
    X(pa_context_set_sink_volume_by_name) X(pa_context_unref) X(pa_cvolume_set) X(pa_cvolume_valid) \
    X(pa_mainloop_dispatch) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_new)           \
    X(pa_mainloop_poll) X(pa_mainloop_prepare) X(pa_operation_cancel) X(pa_operation_unref)         \
    X(pa_proplist_free) X(pa_proplist_new) X(pa_proplist_sets) X(pa_context_set_state_callback)     \
    X(pa_context_set_subscribe_callback) X(pa_context_subscribe) X(pa_threaded_mainloop_new)        \
    X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop)          \
    X(pa_threaded_mainloop_get_api)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_PULSE_FUNCTIONS)

    // The library, or none when it is not installed or lacks a function; never unloaded.
    static const Pulse* get() { return late::load<Pulse>("libpulse.so.0"); }
#undef PANELWICK_PULSE_FUNCTIONS
};

struct Sink {
    std::string name;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool found = false;
};

pa_context* newContext(const Pulse* lib, pa_mainloop_api* api) {
    pa_proplist* properties = lib->pa_proplist_new();
    lib->pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillaby");
    pa_context* context = lib->pa_context_new_with_proplist(api, "Quillaby", properties);
    lib->pa_proplist_free(properties);
    return context;
}

// The server's word on changes of sinks and of the default sink, on a connection and a
// thread of its own that sleeps until the server sends something.
class Subscription {
public:
    // `heard` runs on the subscription's thread: for the sink `sink` points at (any sink
    // while it holds PA_INVALID_INDEX), for the server's default, and when the connection
    // is made or lost.
    Subscription(const Pulse* lib, const std::atomic<std::uint32_t>& sink, std::function<void()> heard)
        : lib_(lib), sink_(sink), heard_(std::move(heard)) {}
    ~Subscription() { stop(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    bool live() const { return live_; }
    // Whether it is connecting or connected; a lost connection is neither.
    bool running() const { return loop_ && !lost_; }

    void start() {
        stop();
        lost_ = false;
        loop_ = lib_->pa_threaded_mainloop_new();
        if (!loop_) return;
        context_ = newContext(lib_, lib_->pa_threaded_mainloop_get_api(loop_));
        if (!context_) return stop();
        lib_->pa_context_set_state_callback(context_, &Subscription::onState, this);
        lib_->pa_context_set_subscribe_callback(context_, &Subscription::onEvent, this);
        // Connected before the thread runs, so nothing here needs the loop's lock.
        if (lib_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            lib_->pa_threaded_mainloop_start(loop_) < 0)
            return stop();
    }

    void stop() {
        if (!loop_) return;
        lib_->pa_threaded_mainloop_stop(loop_);
        if (context_) {
            lib_->pa_context_disconnect(context_);
            lib_->pa_context_unref(context_);
            context_ = nullptr;
        }
        lib_->pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        live_ = false;
    }

private:
    static void onState(pa_context* context, void* userdata) {
        auto* self = static_cast<Subscription*>(userdata);
        const auto state = self->lib_->pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            pa_operation* op = self->lib_->pa_context_subscribe(
                context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                [](pa_context*, int success, void* data) {
                    auto* s = static_cast<Subscription*>(data);
                    s->live_ = success != 0;
                    // What changed while the subscription was on its way is read now.
                    s->heard_();
                },
                self);
            if (op) self->lib_->pa_operation_unref(op);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            self->live_ = false;
            self->lost_ = true;
            self->heard_();
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* self = static_cast<Subscription*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const std::uint32_t sink = self->sink_;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
            (facility == PA_SUBSCRIPTION_EVENT_SINK && (sink == PA_INVALID_INDEX || index == sink)))
            self->heard_();
    }

    const Pulse* lib_;
    const std::atomic<std::uint32_t>& sink_;
    std::function<void()> heard_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> live_ = false;
    std::atomic<bool> lost_ = false;
};

// One connection to the sound server, kept between calls and used from one queue only, and
// the subscription beside it.
class PulseOutput final : public AudioOutput {
public:
    explicit PulseOutput(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~PulseOutput() override {
        subscription_.reset();
        reset();
    }

    void follow(std::function<void()> changed) override {
        std::lock_guard lock(changedMutex_);
        changed_ = std::move(changed);
    }

    bool following() override {
        std::lock_guard lock(mutex_);
        return subscription_ && subscription_->live();
    }

    std::optional<int> level() override {
        const auto deadline = Clock::now() + operationLimit;
        Sink sink;
        if (!defaultSink(sink, deadline)) return std::nullopt;
        sinkIndex_ = sink.index;
        listen();
        return volume::level(std::vector<std::uint32_t>(sink.volume.values, sink.volume.values + sink.volume.channels),
                             PA_VOLUME_NORM);
    }

    bool set(int level) override {
        if (level < 0 || level > 100) return false;
        const auto deadline = Clock::now() + operationLimit;
        Sink sink;
        if (!defaultSink(sink, deadline)) return false;
        pa_cvolume wanted{};
        lib_->pa_cvolume_set(&wanted, sink.volume.channels, volume::channelVolume(level, PA_VOLUME_NORM));
        struct Done {
            bool done = false, ok = false;
        } done;
        pa_operation* op = lib_->pa_context_set_sink_volume_by_name(
            context_, sink.name.c_str(), &wanted,
            [](pa_context*, int success, void* userdata) {
                auto* d = static_cast<Done*>(userdata);
                d->ok = success != 0;
                d->done = true;
            },
            &done);
        return finish(op, [&] { return done.done; }, deadline) && done.ok;
    }

private:
    // The server answers: the subscription starts unless it runs already.
    void listen() {
        std::lock_guard lock(mutex_);
        if (!subscription_) subscription_ = std::make_unique<Subscription>(lib_, sinkIndex_, [this] { heard(); });
        if (!subscription_->running()) subscription_->start();
    }

    // On the subscription's thread.
    void heard() {
        std::function<void()> changed;
        {
            std::lock_guard lock(changedMutex_);
            changed = changed_;
        }
        if (changed) scheduler_.post(std::move(changed));
    }

    // The default sink's name, index and volume.
    bool defaultSink(Sink& sink, Clock::time_point deadline) {
        if (!connect(deadline)) return false;
        struct Server {
            bool done = false;
            std::string sink;
        } server;
        pa_operation* op = lib_->pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* s = static_cast<Server*>(userdata);
                if (info && info->default_sink_name) s->sink = info->default_sink_name;
                s->done = true;
            },
            &server);
        if (!finish(op, [&] { return server.done; }, deadline) || server.sink.empty()) return false;
        struct Found {
            Sink* sink;
            bool done = false;
        } found{&sink};
        sink.name = server.sink;
        op = lib_->pa_context_get_sink_info_by_name(
            context_, server.sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* f = static_cast<Found*>(userdata);
                if (eol != 0) {
                    f->done = true;
                    return;
                }
                if (info && Pulse::get()->pa_cvolume_valid(&info->volume)) {
                    f->sink->index = info->index;
                    f->sink->volume = info->volume;
                    f->sink->found = true;
                }
            },
            &found);
        return finish(op, [&] { return found.done; }, deadline) && sink.found && sink.volume.channels > 0;
    }

    bool connect(Clock::time_point deadline) {
        if (context_ && lib_->pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        reset();
        if (!lib_) lib_ = Pulse::get();
        if (!lib_) return false;
        loop_ = lib_->pa_mainloop_new();
        if (!loop_) return false;
        context_ = newContext(lib_, lib_->pa_mainloop_get_api(loop_));
        if (!context_ || lib_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            reset();
            return false;
        }
        const bool ready = runUntil([&] {
            const auto state = lib_->pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }, deadline);
        if (!ready || lib_->pa_context_get_state(context_) != PA_CONTEXT_READY) {
            reset();
            return false;
        }
        return true;
    }

    // Runs the loop until `done` or the deadline; an operation not finished by then is
    // cancelled (its callback then never runs) and the connection starts afresh next time.
    template <class Done>
    bool finish(pa_operation* op, Done done, Clock::time_point deadline) {
        if (!op) return false;
        const bool ok = runUntil(done, deadline);
        if (!ok) lib_->pa_operation_cancel(op);
        lib_->pa_operation_unref(op);
        if (!ok) reset();
        return ok;
    }

    template <class Done>
    bool runUntil(Done done, Clock::time_point deadline) {
        while (!done()) {
            if (!context_ || !PA_CONTEXT_IS_GOOD(lib_->pa_context_get_state(context_))) return false;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (lib_->pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
            if (lib_->pa_mainloop_poll(loop_) < 0) return false;
            if (lib_->pa_mainloop_dispatch(loop_) < 0) return false;
        }
        return true;
    }

    void reset() {
        if (context_) {
            lib_->pa_context_disconnect(context_);
            lib_->pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            lib_->pa_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    Scheduler& scheduler_;
    const Pulse* lib_ = nullptr;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<std::uint32_t> sinkIndex_ = PA_INVALID_INDEX;
    std::mutex mutex_;  // the subscription, between the volume queue and the main thread
    std::unique_ptr<Subscription> subscription_;
    std::mutex changedMutex_;  // the callback, between the main thread and the subscription's
    std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeLinuxAudioOutput(Scheduler& scheduler) { return std::make_unique<PulseOutput>(scheduler); }

}  // namespace panelwick
