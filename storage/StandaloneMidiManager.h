#pragma once

#include "core/MidiActionQueue.h"

namespace halvek
{
// Under the standalone wrapper, opens the computer's MIDI inputs itself and feeds the action queue.
class StandaloneMidiManager
{
public:
    explicit StandaloneMidiManager(MidiActionQueue& queue) : actionQueue(queue) {}

private:
    MidiActionQueue& actionQueue;
};
} // namespace halvek
