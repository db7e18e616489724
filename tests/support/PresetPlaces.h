#pragma once

#include "core/SorvaneAudioProcessor.h"

namespace sorvane::test
{
struct PresetPlace
{
    unsigned bank = 0, song = 0, preset = 0;
};

// A new bank's first song and preset, made current without loading anything.
inline PresetPlace selectNewPreset(SorvaneAudioProcessor& p)
{
    auto& pm = p.presetManager;
    PresetPlace place;
    place.bank = pm.createBank();
    if (pm.getSongIds(place.bank).isEmpty())
        pm.createSong(place.bank);
    place.song = pm.getSongIds(place.bank)[0];
    pm.selectBank(place.bank);
    pm.selectSong(place.song);
    place.preset = pm.getPresetIds(place.bank, place.song)[0];
    return place;
}
} // namespace sorvane::test
