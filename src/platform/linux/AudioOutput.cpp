/*
 * Reads and sets the volume of the sound server's default sink, turning PulseAudio's asynchronous
 * calls into blocking ones. Each public call sets one deadline, looks the default sink up afresh
 * and turns the main loop by hand until a callback raises its done flag. Callbacks therefore run
 * on the caller's thread, inside runUntil(), and need no lock. The loop and context stay open for
 * the next call; a timeout or a lost connection drops both, and the next call connects anew.
 */
#include "platform/AudioOutput.hpp"

#include <chrono>
#include <pulse/pulseaudio.h>
#include <vector>

#include "core/media/Volume.hpp"

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;
// One read or one setting, connecting included; then it ends as failed.
constexpr std::chrono::milliseconds operationLimit{3000};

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
        // Only the first `channels` entries of the fixed-size array hold volumes; PA_VOLUME_NORM
        // is the 100 percent mark.
        return volume::percentText(std::vector<std::uint32_t>(sink.volume.values, sink.volume.values + sink.volume.channels),
                                   PA_VOLUME_NORM);
    }

    bool set(int level) override {
        if (level < 0 || level > 100) return false;
        const auto deadline = Clock::now() + operationLimit;
        Sink sink;
        // The lookup has to come first: the new volume needs the sink's channel count as well as
        // its name.
        if (!defaultSink(sink, deadline)) return false;
        pa_cvolume wanted{};
        // Every channel gets the same value, whatever the balance between them was.
        pa_cvolume_set(&wanted, sink.volume.channels, volume::channelVolume(level, PA_VOLUME_NORM));
        // This may live on the stack although a callback writes to it, because finish() returns
        // only after the callback has run or the operation is cancelled.
        struct Done {
            bool done = false, ok = false;
        } done;
        pa_operation* op = pa_context_set_sink_volume_by_name(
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
        pa_operation* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* s = static_cast<Server*>(userdata);
                // The server info is valid only during the callback, so the name is copied out.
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
        op = pa_context_get_sink_info_by_name(
            context_, server.sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* f = static_cast<Found*>(userdata);
                // The answer is a list: a call with eol 0 for the sink, then a closing call with
                // eol set, negative on an error. An unknown name brings only the closing call, and
                // `found` stays false.
                if (eol != 0) {
                    f->done = true;
                    return;
                }
                if (info && pa_cvolume_valid(&info->volume)) {
                    f->sink->volume = info->volume;
                    f->sink->found = true;
                }
            },
            &found);
        return finish(op, [&] { return found.done; }, deadline) && sink.found && sink.volume.channels > 0;
    }

    bool connect(Clock::time_point deadline) {
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        // A context that has failed or ended cannot connect again, so whatever is left of it goes
        // first.
        reset();
        loop_ = pa_mainloop_new();
        if (!loop_) return false;
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillaby");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Quillaby", properties);
        pa_proplist_free(properties);
        // The null server name means the default server; NOAUTOSPAWN keeps the library from
        // starting one that is not running.
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            reset();
            return false;
        }
        // The condition also holds once the context has failed, which ends the wait before the
        // deadline; that is why the state is looked at again afterwards.
        const bool ready = runUntil([&] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }, deadline);
        if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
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
        // Cancelling and releasing come before reset(), which drops the context the operation
        // belongs to.
        if (!ok) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!ok) reset();
        return ok;
    }

    template <class Done>
    bool runUntil(Done done, Clock::time_point deadline) {
        // `done` is asked before the deadline, so an answer that came with the last dispatch still
        // counts when time has just run out.
        while (!done()) {
            if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            // The time left bounds the sleep in the poll. It is at most 3,000,000 microseconds,
            // which fits an int. The three steps must follow in this order.
            if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
            if (pa_mainloop_poll(loop_) < 0) return false;
            if (pa_mainloop_dispatch(loop_) < 0) return false;
        }
        return true;
    }

    // The context works through the loop's API and so must go before the loop. Either may be null,
    // which lets connect() call this at any stage.
    void reset() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            pa_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> makePulseAudioOutput() { return std::make_unique<PulseOutput>(); }

}  // namespace panelwick
