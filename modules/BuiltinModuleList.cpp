/*
 * Ties each built-in effect's id to two fixed tables: descriptive rows for listing the effects,
 * and factories for building them. A caller picks an id from the rows and passes that same string
 * to the factory lookup, which hands back a newly allocated module that the caller owns. The
 * tables are separate, so an effect needs an entry in both, with the id spelled identically, to be
 * listed and creatable. Both are constant statics, so calls share no changing state.
 */
#include "modules/BuiltinModuleList.h"

#include "modules/fx/CabMixModule.h"
#include "modules/fx/ChorusModule.h"
#include "modules/fx/DelayModule.h"
#include "modules/fx/EqModule.h"
#include "modules/fx/FlangerModule.h"
#include "modules/fx/GateModule.h"
#include "modules/fx/HallReverbModule.h"
#include "modules/fx/PhaserModule.h"
#include "modules/fx/PingPongDelayModule.h"
#include "modules/fx/SpringReverbModule.h"
#include "modules/fx/TapeDelayModule.h"
#include "modules/fx/TremoloModule.h"
#include "modules/fx/VibeModule.h"

// The vector is built on the first call and lives until the program ends, so callers may keep the
// reference. The number in each row is the effect's Category value: both reverbs carry 4, while
// chorus, phaser and the other modulation effects carry 6 and differ in the category word.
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

// Tests the prefix only, so an unknown id such as builtin.foo passes here and still gets an empty
// pointer from createBuiltinModule().
bool isBuiltinModuleId(const juce::String& id) { return id.startsWith("builtin."); }
bool isCab412Id(const juce::String& id) { return id == "builtin.cab.412x212"; }

std::unique_ptr<EffectModule> createBuiltinModule(const juce::String& id)
{
    using Factory = std::unique_ptr<EffectModule> (*)();
    struct Entry
    {
        const char* id;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        Factory make;
    };
    // Same order as builtinModuleList().
    static const Entry entries[] = {
        { "builtin.delay", [] { return std::unique_ptr<EffectModule>(new halvek::DelayModule()); } },
        { "builtin.chorus", [] { return std::unique_ptr<EffectModule>(new halvek::ChorusModule()); } },
        { "builtin.flanger", [] { return std::unique_ptr<EffectModule>(new halvek::FlangerModule()); } },
        { "builtin.gate", [] { return std::unique_ptr<EffectModule>(new halvek::GateModule()); } },
        { "builtin.reverb.spring", [] { return std::unique_ptr<EffectModule>(new halvek::SpringReverbModule()); } },
        { "builtin.reverb.hall", [] { return std::unique_ptr<EffectModule>(new halvek::HallReverbModule()); } },
        { "builtin.delay.tape", [] { return std::unique_ptr<EffectModule>(new halvek::TapeDelayModule()); } },
        { "builtin.delay.pingpong", [] { return std::unique_ptr<EffectModule>(new halvek::PingPongDelayModule()); } },
        { "builtin.phaser", [] { return std::unique_ptr<EffectModule>(new halvek::PhaserModule()); } },
        { "builtin.tremolo", [] { return std::unique_ptr<EffectModule>(new halvek::TremoloModule()); } },
        { "builtin.vibe", [] { return std::unique_ptr<EffectModule>(new halvek::VibeModule()); } },
        { "builtin.eq", [] { return std::unique_ptr<EffectModule>(new halvek::EqModule()); } },
        { "builtin.cab.412x212", [] { return std::unique_ptr<EffectModule>(new halvek::CabMixModule()); } },
    };
    for (const auto& e : entries)
        if (id == e.id)
            return e.make();
    return {};
}
