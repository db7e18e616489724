#pragma once

// The tuner's pitch detector over a capture ring fed by the audio thread.
class PitchDetector
{
public:
    PitchDetector() = default;
};
