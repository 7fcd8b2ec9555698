// The system's output volume, as the volume control needs it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace panelwick {

class Scheduler;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // From now on, calls `changed` on the main thread whenever the sound server says the
    // output or its volume may have changed. Changes are heard from the first read on, and
    // again from the first read after the server came back. Main thread only; a later call
    // replaces the callback.
    virtual void follow(std::function<void()> changed) = 0;
    // Whether changes are heard now; while not, the volume control reads now and then.
    // Never waits; any thread.
    virtual bool following() = 0;
    // The output volume in percent, 0 to 100 (an output turned up past 100 % reads as 100);
    // none when no output can be read in time. Blocks for a few seconds at most: call it
    // only from the volume control's queue, never side by side.
    virtual std::optional<int> level() = 0;
    // Sets every channel of the output to `level` percent (0 to 100). True when the sound
    // server took it. Blocks like level.
    virtual bool set(int level) = 0;
};

// The default sink of the PulseAudio server (PipeWire's pulse server too), looked up anew on
// every call; the volume is the average of its channels. Changes are heard through the
// server's subscription on a connection of their own, handed to the main thread through
// `scheduler`, which must outlive the output.
std::unique_ptr<AudioOutput> makeLinuxAudioOutput(Scheduler& scheduler);

}  // namespace panelwick
