#include "storage/KeyBindings.h"

#include "storage/AppSettings.h"
#include "storage/SafeXmlReader.h"

#include <cstring>

namespace
{
struct Row
{
    int id;
    const char* key;
    const char* label;
    int keyCode;
};

const Row rows[] = {
    { KeyBindings::Bypass, "kb.bypass", "Bypass slot", juce::KeyPress::spaceKey },
    { KeyBindings::PrevCategory, "kb.prevCategory", "Previous category", 91 },
    { KeyBindings::NextCategory, "kb.nextCategory", "Next category", 93 },
    { KeyBindings::InsertSlot, "kb.insertSlot", "Insert slot", 105 },
    { KeyBindings::RemoveSlot, "kb.removeSlot", "Remove slot", juce::KeyPress::backspaceKey },
    { KeyBindings::ToggleTuner, "kb.toggleTuner", "Tuner window", 116 },
    // The yen sign: a key no keyboard layout here produces by accident.
    { KeyBindings::CycleView, "kb.cycleView", "Cycle view (Flow/Rack/Live)", 165 },
};
} // namespace

KeyBindings& KeyBindings::instance()
{
    static KeyBindings bindings(AppSettings::instance());
    return bindings;
}

KeyBindings::KeyBindings(AppSettings& store) : settings(store) {}

const std::vector<KeyBindings::ActionEntry>& KeyBindings::actions()
{
    static const std::vector<ActionEntry> table = [] {
        std::vector<ActionEntry> t;
        for (const auto& r : rows)
            t.push_back({ r.id, r.key, r.label });
        return t;
    }();
    return table;
}

juce::String KeyBindings::settingsKeyFor(int actionId)
{
    for (const auto& r : rows)
        if (r.id == actionId)
            return r.key;
    return {};
}

juce::KeyPress KeyBindings::defaultKeyFor(int actionId)
{
    for (const auto& r : rows)
        if (r.id == actionId)
            return juce::KeyPress(r.keyCode);
    return {};
}

juce::KeyPress KeyBindings::getBinding(int actionId) const
{
    auto* props = settings.getUserSettings();
    const auto key = settingsKeyFor(actionId);
    if (props == nullptr || key.isEmpty())
        return defaultKeyFor(actionId);

    // JUCE's description reader steps over a multi-byte character by its lead byte alone: text that
    // is not valid UTF-8 would take it past the end. Every byte up to the terminator is checked: the
    // string's own UTF-8 length counts characters and stops early at a broken one.
    const auto text = props->getValue(key);
    const auto* bytes = text.toRawUTF8();
    if (text.isNotEmpty() && halvek::SafeXmlReader::isValidUtf8(bytes, std::strlen(bytes)))
        if (const auto stored = juce::KeyPress::createFromDescription(text); stored.isValid())
            return stored;
    return defaultKeyFor(actionId);
}

bool KeyBindings::setBinding(int actionId, const juce::KeyPress& key)
{
    const auto settingsKey = settingsKeyFor(actionId);
    if (settingsKey.isEmpty())
        return false;
    // JUCE describes any key whose text is "/" as a plain "/", dropping the Shift that many layouts
    // need for it; the stored key keeps no text character anyway.
    const auto text = juce::KeyPress(key.getKeyCode(), key.getModifiers(), 0).getTextDescription();
    return settings.modify([&](juce::PropertiesFile& p) { p.setValue(settingsKey, text); });
}

bool KeyBindings::resetAll()
{
    return settings.modify([](juce::PropertiesFile& p) {
        for (const auto& r : rows)
            p.removeValue(r.key);
    });
}

int KeyBindings::actionFor(const juce::KeyPress& key) const
{
    for (const auto& r : rows)
        if (getBinding(r.id) == key)
            return r.id;
    return None;
}
