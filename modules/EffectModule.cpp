#include "modules/EffectModule.h"

int moduleTypeFromString(const juce::String& w)
{
    struct Word
    {
        const char* word;
        Category category;
    };
    static constexpr Word table[] = {
        { "booster", Category::Booster }, { "amp", Category::Amp },          { "comp", Category::Comp },
        { "cab", Category::Cab },         { "reverb", Category::Reverb },    { "delay", Category::Delay },
        { "chorus", Category::Modulation }, { "flanger", Category::Modulation }, { "phaser", Category::Modulation },
        { "tremolo", Category::Modulation }, { "vibe", Category::Modulation }, { "modulation", Category::Modulation },
        { "gate", Category::Gate },       { "eq", Category::Eq },            { "nam", Category::Nam },
        { "ir", Category::Ir },
    };
    for (const auto& entry : table)
        if (w == entry.word)
            return (int) entry.category;
    return -1;
}

void EffectModule::setTempo(int, int, double) {}

double EffectModule::getTailSeconds() const
{
    // Gear that cannot say: a time-based effect may ring for seconds, a cabinet for its response,
    // everything else (amps, drives, compressors, filters) settles within a tenth of a second.
    switch (getModuleType())
    {
    case (int) Category::Reverb:
    case (int) Category::Delay:
        return 10.0;
    case (int) Category::Cab:
    case (int) Category::Ir:
        return 0.5;
    default:
        return 0.1;
    }
}

juce::String EffectModule::getInfoText() const
{
    return getInfoTextDefault();
}

juce::String EffectModule::getInfoTextDefault() const
{
    return {};
}
