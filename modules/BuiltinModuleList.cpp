#include "modules/BuiltinModuleList.h"

const std::vector<BuiltinModuleInfo>& builtinModuleList()
{
    static const std::vector<BuiltinModuleInfo> list {
        { "builtin.delay", "Simple Delay", "delay", 5 },
        { "builtin.chorus", "Chorus", "chorus", 6 },
        { "builtin.flanger", "Flanger", "flanger", 6 },
        { "builtin.gate", "Noise Gate", "gate", 7 },
        { "builtin.reverb.spring", "Spring Reverb", "reverb", 4 },
        { "builtin.reverb.hall", "Hall Reverb", "reverb", 4 },
        { "builtin.delay.tape", "Tape Delay", "delay", 5 },
        { "builtin.delay.pingpong", "Ping-Pong Delay", "delay", 5 },
        { "builtin.phaser", "Phaser", "phaser", 6 },
        { "builtin.tremolo", "Tremolo", "tremolo", 6 },
        { "builtin.vibe", "Vibe", "vibe", 6 },
        { "builtin.eq", "EQ", "eq", 8 },
        { "builtin.cab.412x212", "412x212", "cab", 3 },
    };
    return list;
}

bool isBuiltinModuleId(const juce::String& id) { return id.startsWith("builtin."); }
bool isCab412Id(const juce::String& id) { return id == "builtin.cab.412x212"; }
