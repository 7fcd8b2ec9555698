// The system's output volume, as the volume control needs it.
#pragma once

#include <memory>
#include <string>

namespace panelwick {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The output volume as text, a whole percent in decimal digits (for volume::parse);
    // empty when no output can be read in time. Blocks for a few seconds at most: call it
    // only from the volume control's queue, never side by side.
    virtual std::string read() = 0;
    // Sets every channel of the output to `level` percent (0 to 100). True when the sound
    // server took it. Blocks like read.
    virtual bool set(int level) = 0;
};

// The default sink of the PulseAudio server (PipeWire's pulse server too), looked up anew on
// every call; the volume is the average of its channels.
std::unique_ptr<AudioOutput> makeLinuxAudioOutput();

}  // namespace panelwick
