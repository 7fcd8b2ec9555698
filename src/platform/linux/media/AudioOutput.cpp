#include "platform/media/AudioOutput.hpp"

#include <chrono>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <vector>

#include "core/media/Volume.hpp"
#include "platform/common/LateLibrary.hpp"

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
    X(pa_proplist_free) X(pa_proplist_new) X(pa_proplist_sets)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_PULSE_FUNCTIONS)

    // The library, or none when it is not installed or lacks a function; never unloaded.
    static const Pulse* get() { return late::load<Pulse>("libpulse.so.0"); }
#undef PANELWICK_PULSE_FUNCTIONS
};

struct Sink {
    std::string name;
    pa_cvolume volume{};
    bool found = false;
};

// One connection to the sound server, kept between calls and used from one queue only.
class PulseOutput final : public AudioOutput {
public:
    ~PulseOutput() override { reset(); }

    std::string read() override {
        const auto deadline = Clock::now() + operationLimit;
        Sink sink;
        if (!defaultSink(sink, deadline)) return {};
        return volume::percentText(std::vector<std::uint32_t>(sink.volume.values, sink.volume.values + sink.volume.channels),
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
    // The default sink's name and volume.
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
        pa_proplist* properties = lib_->pa_proplist_new();
        lib_->pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillaby");
        context_ = lib_->pa_context_new_with_proplist(lib_->pa_mainloop_get_api(loop_), "Quillaby", properties);
        lib_->pa_proplist_free(properties);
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

    const Pulse* lib_ = nullptr;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> makeLinuxAudioOutput() { return std::make_unique<PulseOutput>(); }

}  // namespace panelwick
