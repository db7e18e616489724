/*
 * Turns incoming MIDI messages into editor action ids by way of trigger texts kept in the settings
 * store. One fixed table ties an action id to its settings key and label, and both the lookup by
 * id and the matching walk it from the top. Nothing is cached: readers fetch the stored text and
 * parse it again, so a change made through one instance takes effect for the others at their next
 * message. Writers go through the store's modify() and pass on its result.
 */
#include "storage/MidiBindings.h"

#include "core/TypedNumber.h"
#include "storage/AppSettings.h"

namespace
{
constexpr const char* pcSelectsPresetKey = "midi.pcSelectsPreset";
constexpr const char* pcOffsetKey = "midi.pcOffset";

// The presets come first though their ids start at 15, so a row's position is not its id: look
// rows up by id, never by index. Moving a row also changes which action wins when two share a
// trigger.
const MidiBindings::ActionEntry rows[] = {
    { MidiBindings::Preset1, "midi.preset1", "Go to preset 1" },
    { MidiBindings::Preset2, "midi.preset2", "Go to preset 2" },
    { MidiBindings::Preset3, "midi.preset3", "Go to preset 3" },
    { MidiBindings::Preset4, "midi.preset4", "Go to preset 4" },
    { MidiBindings::Preset5, "midi.preset5", "Go to preset 5" },
    { MidiBindings::Preset6, "midi.preset6", "Go to preset 6" },
    { MidiBindings::Preset7, "midi.preset7", "Go to preset 7" },
    { MidiBindings::Preset8, "midi.preset8", "Go to preset 8" },
    { MidiBindings::PresetNext, "midi.presetNext", "Next preset" },
    { MidiBindings::PresetPrev, "midi.presetPrev", "Previous preset" },
    { MidiBindings::SongNext, "midi.songNext", "Next song" },
    { MidiBindings::SongPrev, "midi.songPrev", "Previous song" },
    { MidiBindings::BankNext, "midi.bankNext", "Next bank" },
    { MidiBindings::BankPrev, "midi.bankPrev", "Previous bank" },
    { MidiBindings::Tuner, "midi.tuner", "Tuner on/off" },
    { MidiBindings::Slot1, "midi.slot1", "Slot 1 on/off" },
    { MidiBindings::Slot2, "midi.slot2", "Slot 2 on/off" },
    { MidiBindings::Slot3, "midi.slot3", "Slot 3 on/off" },
    { MidiBindings::Slot4, "midi.slot4", "Slot 4 on/off" },
    { MidiBindings::Slot5, "midi.slot5", "Slot 5 on/off" },
    { MidiBindings::Slot6, "midi.slot6", "Slot 6 on/off" },
    { MidiBindings::Slot7, "midi.slot7", "Slot 7 on/off" },
    { MidiBindings::Slot8, "midi.slot8", "Slot 8 on/off" },
};

// None has no row, so it gives null just as an unknown id does.
const MidiBindings::ActionEntry* findRow(int actionId)
{
    for (const auto& r : rows)
        if (r.id == actionId)
            return &r;
    return nullptr;
}
} // namespace

MidiBindings& MidiBindings::instance()
{
    static MidiBindings bindings(AppSettings::instance());
    return bindings;
}

MidiBindings::MidiBindings(AppSettings& store) : settings(store) {}

const std::vector<MidiBindings::ActionEntry>& MidiBindings::actions()
{
    // The copied entries still point at string literals, so their keys and labels stay valid for
    // the whole run.
    static const std::vector<ActionEntry> table(std::begin(rows), std::end(rows));
    return table;
}

juce::String MidiBindings::settingsKeyFor(int actionId)
{
    const auto* r = findRow(actionId);
    return r != nullptr ? juce::String(r->key) : juce::String();
}

juce::String MidiBindings::labelFor(int actionId)
{
    const auto* r = findRow(actionId);
    return r != nullptr ? juce::String(r->label) : juce::String("?");
}

// An id without a row, a missing store and an empty stored text all end as a trigger of type None,
// which matches no message.
MidiTrigger MidiBindings::getBinding(int actionId) const
{
    auto* props = settings.getUserSettings();
    const auto key = settingsKeyFor(actionId);
    if (props == nullptr || key.isEmpty())
        return {};
    return MidiTrigger::parse(props->getValue(key));
}

// A trigger of type None is stored as empty text, which reads back as not set; clearBinding gets
// there by removing the key instead.
bool MidiBindings::setBinding(int actionId, const MidiTrigger& trigger)
{
    const auto key = settingsKeyFor(actionId);
    if (key.isEmpty())
        return false;
    const auto text = trigger.toText();
    return settings.modify([&](juce::PropertiesFile& p) { p.setValue(key, text); });
}

bool MidiBindings::clearBinding(int actionId)
{
    const auto key = settingsKeyFor(actionId);
    if (key.isEmpty())
        return false;
    return settings.modify([&](juce::PropertiesFile& p) { p.removeValue(key); });
}

bool MidiBindings::resetAll()
{
    // The 23 triggers and both options go in a single modify() call. Without their keys the
    // options read as their defaults: program changes select presets, with offset 0.
    return settings.modify([](juce::PropertiesFile& p) {
        for (const auto& r : rows)
            p.removeValue(r.key);
        p.removeValue(pcSelectsPresetKey);
        p.removeValue(pcOffsetKey);
    });
}

int MidiBindings::actionFor(const juce::MidiMessage& message) const
{
    auto* props = settings.getUserSettings();
    if (props == nullptr)
        return None;
    // With Preset1 and Slot1 both on "cc:64@omni", controller 64 at value 127 returns Preset1,
    // whose row comes first. Rows without a trigger are passed over.
    for (const auto& r : rows)
        if (MidiTrigger::parse(props->getValue(r.key)).matches(message))
            return r.id;
    return None;
}

bool MidiBindings::getPcSelectsPreset() const
{
    auto* props = settings.getUserSettings();
    // A missing store counts as on, the same default as a missing key.
    return props == nullptr || props->getBoolValue(pcSelectsPresetKey, true);
}

bool MidiBindings::setPcSelectsPreset(bool on)
{
    return settings.modify([on](juce::PropertiesFile& p) { p.setValue(pcSelectsPresetKey, on); });
}

int MidiBindings::getPcOffset() const
{
    auto* props = settings.getUserSettings();
    // The comparison keeps the result to 0 or 1 whatever the stored text holds.
    return props != nullptr && halvek::clampedWholeNumber(props->getValue(pcOffsetKey), 0, 1, 0) > 0 ? 1 : 0;
}

bool MidiBindings::setPcOffset(int offset)
{
    // 5 is stored as 1 and -3 as 0, the two values getPcOffset can return.
    const int value = offset > 0 ? 1 : 0;
    return settings.modify([value](juce::PropertiesFile& p) { p.setValue(pcOffsetKey, value); });
}
