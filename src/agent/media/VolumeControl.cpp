/*
 * Keeps the last known output volume for the dashboards and hands new levels to the audio output.
 * Reads and sets run as jobs on one serial queue, and what follows a job first checks life_ to
 * learn whether the control still exists. refresh() is the one way to a reading: start(), a heard
 * change, switching on, the poll and the end of a set all lead there. onChange fires only when the
 * stored level really differs from the one before.
 */
#include "agent/media/VolumeControl.hpp"

#include "platform/media/AudioOutput.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

struct VolumeControl::Services {
    Scheduler& scheduler;
    std::unique_ptr<WorkQueue> queue;
    AudioOutput& output;
};

VolumeControl::VolumeControl(Scheduler& scheduler, WorkerPool& workers, AudioOutput& output)
    : services_(new Services{scheduler, workers.serialQueue(), output}) {}

VolumeControl::VolumeControl() = default;
VolumeControl::~VolumeControl() = default;

void VolumeControl::start() {
    if (!services_) return;
    std::weak_ptr<int> alive = life_;
    services_->output.follow([this, alive] {
        if (alive.lock()) refresh();
    });
    refresh();
}

void VolumeControl::setEnabled(bool on) {
    enabled_ = on;
    if (on) {
        refresh();
        return;
    }
    poll_.cancel();
    if (level_) {
        level_.reset();
        if (onChange) onChange();
    }
}

std::optional<std::int64_t> VolumeControl::level() const { return level_; }

std::string VolumeControl::set(std::int64_t level) {
    if (!enabled_ || level < 0 || level > 100) return "refused";
    if (!services_) return "failed";
    // Every dashboard shows the new level before the system has it.
    if (!level_ || *level_ != level) {
        level_ = level;
        if (onChange) onChange();
    }
    std::weak_ptr<int> alive = life_;
    // Reading back afterwards corrects the level shown early: if 50 was shown but the output then
    // reads 49, level_ becomes 49 and onChange fires a second time.
    services_->queue->run([&output = services_->output, value = static_cast<int>(level)] { output.set(value); },
                          [this, alive] {
                              if (alive.lock()) refresh();
                          });
    return "ok";
}

void VolumeControl::refresh() {
    if (!enabled_ || !services_) return;
    // Calls during a read fold into one: three of them set again_ once and lead to a single
    // further read, which picks up whatever changed meanwhile.
    if (asking_) {
        again_ = true;
        return;
    }
    asking_ = true;
    poll_.cancel();
    std::weak_ptr<int> alive = life_;
    services_->queue->run([&output = services_->output] { return output.level(); },
                          [this, alive](std::optional<int> read) {
                              if (!alive.lock()) return;
                              asking_ = false;
                              // A reading without a value leaves the last level standing.
                              if (read && (!level_ || *level_ != *read)) {
                                  level_ = *read;
                                  if (onChange) onChange();
                              }
                              // Read now and then only while the output's changes go unheard.
                              if (enabled_ && !services_->output.following())
                                  poll_ = services_->scheduler.after(pollInterval, [this, alive] {
                                      if (alive.lock()) refresh();
                                  });
                              if (again_) {
                                  again_ = false;
                                  refresh();
                              }
                          });
}

}  // namespace panelwick
