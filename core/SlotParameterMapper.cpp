/*
 * Carries host values to the gear module in a slot, and gear defaults and names back to the host's
 * parameters. A change enters through forwardSlotParameter, is parsed into slot, kind and index,
 * is looked up in the slot's control map and ends in the module's setParameterById.
 * resetSlotControls and renameSlotParameters read that same map, so buildControlMap has to run
 * first with the same manifest. Functions ending in Locked expect the slot's mutex to be held
 * already. That mutex is not recursive, so code holding a slot must not call anything that locks
 * it again.
 */
#include "core/SlotParameterMapper.h"

#include "core/DynamicNameFloatParameter.h"
#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "gearpack/ZolxFile.h"

#include <cmath>

namespace
{
const juce::String inputGainId{"input_gain"};
const juce::String outputGainId{"output_gain"};

// Appends one entry and raises the count. There is no bounds check here: the caller must have seen
// that count is below maxPerKind.
void addEntry(std::array<SlotControlEntry, SlotControlMap::maxPerKind>& entries, int& count,
              const halvek::ZolxFile& manifest, const halvek::ZolxFile::Parameter& p, bool fromModelList,
              int optionCount)
{
    auto& e = entries[(size_t) count++];
    e.paramId = p.id;
    e.name = p.name;
    e.fromModelList = fromModelList;
    e.optionCount = optionCount;
    e.fullId = halvek::fullParameterId(manifest, p.id);
}

// Gives out places in list order, counting each kind separately, and appends to what the map
// already holds. With three knobs in the model list and four in the logic list, knobs 0 to 2 are
// the model's, 3 and 4 are the first two logic ones, and the last two get no place.
void mapList(SlotControlMap& map, const halvek::ZolxFile& manifest,
             const juce::Array<halvek::ZolxFile::Parameter>& list, bool fromModelList)
{
    for (const auto& p : list)
    {
        // The gains have host parameters of their own in every slot, so here they would only use
        // up one of the five places.
        if (!fromModelList && (p.id == inputGainId || p.id == outputGainId))
            continue;
        if (p.type == "knob" && map.knobCount < SlotControlMap::maxPerKind)
            addEntry(map.knobs, map.knobCount, manifest, p, fromModelList, 0);
        else if (p.type == "button" && map.buttonCount < SlotControlMap::maxPerKind)
            addEntry(map.buttons, map.buttonCount, manifest, p, fromModelList, p.options.size());
        else if (p.type == "switch" && map.switchCount < SlotControlMap::maxPerKind)
            addEntry(map.switches, map.switchCount, manifest, p, fromModelList, p.options.size());
    }
}

// The first match wins. The pointer refers into the list, so it is valid only while the list lives
// unchanged.
const halvek::ZolxFile::Parameter* findParameter(const juce::Array<halvek::ZolxFile::Parameter>& list,
                                                 const juce::String& id)
{
    for (const auto& p : list)
        if (p.id == id)
            return &p;
    return nullptr;
}
} // namespace

SlotParameterMapper::SlotParameterMapper(juce::AudioProcessorValueTreeState& state, SlotChain& chain)
    : apvts(state), slotChain(chain)
{
}

//==============================================================================
SlotParameterMapper::SlotGuard::SlotGuard(SlotParameterMapper& mapper, int s) : owner(mapper), slot(s)
{
    // A guard on an invalid slot locks nothing. The destructor repeats the same test, so it never
    // unlocks a mutex this constructor did not take.
    if (validSlot(slot))
        owner.slots[(size_t) slot].lock.lock();
}

SlotParameterMapper::SlotGuard::~SlotGuard()
{
    if (validSlot(slot))
        owner.unlockAndDrain(slot);
}

void SlotParameterMapper::unlockAndDrain(int slot)
{
    // Unlocking has to come first, because drain try-locks this same mutex and the thread must not
    // own it then.
    slots[(size_t) slot].lock.unlock();
    drain(slot);
}

// Whoever holds the slot when a forward misses it runs this after unlocking; the forward itself
// runs it too, in case the holder had already unlocked. The values pushed are the tree's current
// ones, which the tree stores before it notifies, so the missed value is among them.
void SlotParameterMapper::drain(int slot)
{
    auto& s = slots[(size_t) slot];
    // The mark is tested again after each unlock: a forward that failed while this thread was
    // pushing has set it anew, and its value may have come too late for that push.
    while (s.missed.load(std::memory_order_acquire))
    {
        if (!s.lock.try_lock())
            return; // the holder drains when it lets go
        // Two threads can both see the mark, but only the one whose exchange clears it pushes.
        // Clearing before the push keeps a mark set during it for the next round.
        if (s.missed.exchange(false, std::memory_order_acq_rel))
            pushLocked(slot);
        s.lock.unlock();
    }
}

//==============================================================================
void SlotParameterMapper::buildControlMap(int slot, const halvek::ZolxFile* manifest)
{
    if (!validSlot(slot))
        return;

    // Built before the lock is taken, since creating the strings takes time and forwards arriving
    // while the slot is held can only leave a mark.
    auto fresh = makeControlMap(manifest);
    SlotControlMap old;
    {
        const SlotGuard guard(*this, slot);
        old = std::exchange(slots[(size_t) slot].map, std::move(fresh));
    }
    // `old` frees its strings outside the lock.
}

SlotControlMap SlotParameterMapper::makeControlMap(const halvek::ZolxFile* manifest)
{
    SlotControlMap map;
    if (manifest != nullptr)
    {
        map.moduleId = manifest->id;
        map.inputGainFullId = halvek::fullParameterId(*manifest, inputGainId);
        map.outputGainFullId = halvek::fullParameterId(*manifest, outputGainId);
        // The order of these two calls decides which host knob drives which gear parameter.
        // Swapping them would move the indices that saved states and automation refer to.
        mapList(map, *manifest, manifest->model_parameters, true);
        mapList(map, *manifest, manifest->logic_parameters, false);
    }
    return map;
}

juce::String SlotParameterMapper::hostParameterIdFor(const SlotControlMap& map, int slot,
                                                     const juce::String& parameterId)
{
    if (!validSlot(slot))
        return {};
    if (parameterId == inputGainId)
        return slotInGainParamId(slot);
    if (parameterId == outputGainId)
        return slotOutGainParamId(slot);

    // An entry's place in the map is also the index of its host parameter, so a gear parameter
    // found at knobs[2] belongs to the slot's knob 2.
    const auto find = [&](const std::array<SlotControlEntry, SlotControlMap::maxPerKind>& entries, int count,
                          juce::String (*idOf)(int, int)) -> juce::String
    {
        for (int i = 0; i < count; ++i)
            if (entries[(size_t) i].paramId == parameterId)
                return idOf(slot, i);
        return {};
    };
    if (auto id = find(map.knobs, map.knobCount, slotKnobParamId); id.isNotEmpty())
        return id;
    if (auto id = find(map.buttons, map.buttonCount, slotButtonParamId); id.isNotEmpty())
        return id;
    return find(map.switches, map.switchCount, slotSwitchParamId);
}

SlotControlMap SlotParameterMapper::getControlMap(int slot) const
{
    if (!validSlot(slot))
        return {};
    // The cast is needed only to lock the mutex from a const method. This lock waits, unlike a
    // forward's, so a thread holding a SlotGuard on the slot must not call this.
    auto& s = const_cast<SlotState&>(slots[(size_t) slot]);
    const std::lock_guard lock(s.lock);
    return s.map;
}

//==============================================================================
bool SlotParameterMapper::parseSlotParameterId(const juce::String& id, int& slot, juce::juce_wchar& kind, int& index)
{
    // For "slot3_k2" the digit gives slot 3, the suffix is "_k2", the kind is 'k' and the index 2.
    // The outputs may be partly written when the result is false, so callers must ignore them
    // then.
    const auto length = id.length();
    if (length <= 5 || !id.startsWith("slot"))
        return false;
    const auto digit = id[4];
    // Accepting only 0 to 7 is what lets forwardSlotParameter index its slots without a further
    // range check.
    if (digit < '0' || digit > '7')
        return false;

    auto suffix = id.getCharPointer() + 5;
    // This must come before the general form below, which would read "_eq_b0_freq" as kind 'e'
    // with index 0.
    if (juce::CharacterFunctions::compareUpTo(suffix, juce::CharPointer_ASCII("_eq_"), 4) == 0)
        return false;

    slot = (int) (digit - '0');
    if (juce::CharacterFunctions::compare(suffix, juce::CharPointer_ASCII("InGain")) == 0)
    {
        kind = 'I';
        index = 0;
        return true;
    }
    if (juce::CharacterFunctions::compare(suffix, juce::CharPointer_ASCII("OutGain")) == 0)
    {
        kind = 'O';
        index = 0;
        return true;
    }
    if (length - 5 < 2 || *suffix != '_')
        return false;

    ++suffix;
    // The kind is not checked here, so callers have to test for the letters they handle;
    // forwardLocked ignores the rest.
    kind = suffix.getAndAdvance();
    // Leading decimal digits, 0 when there are none (as String::getIntValue reads them).
    int value = 0;
    // The limit stops the loop before the int can overflow: a value below 100000000 gains at most
    // one more digit and ends at 999999999 or less. Characters after the digits are ignored.
    while (juce::CharacterFunctions::isDigit(*suffix) && value < 100000000)
        value = value * 10 + (int) (suffix.getAndAdvance() - '0');
    index = value;
    return true;
}

float SlotParameterMapper::buttonValue(int optionCount, float hostValue) noexcept
{
    if (optionCount <= 1)
        return hostValue;
    // nearbyint rounds a halfway value to the even neighbour under the default rounding mode.
    return (float) std::nearbyint((double) (optionCount - 1) * (double) hostValue);
}

float SlotParameterMapper::switchValue(float hostValue) noexcept
{
    // Exactly 0.5 counts as on, whereas a two-option button still gives 0 there.
    return hostValue >= 0.5f ? 1.0f : 0.0f;
}

void SlotParameterMapper::forwardSlotParameter(const juce::String& parameterId, float value)
{
    int slot = 0;
    int index = 0;
    juce::juce_wchar kind = 0;
    if (!parseSlotParameterId(parameterId, slot, kind, index))
        return;

    auto& s = slots[(size_t) slot];
    if (s.lock.try_lock())
    {
        forwardLocked(slot, kind, index, value);
        // Another thread may have failed to get the slot while this value was being forwarded, so
        // even a successful forward has to drain.
        unlockAndDrain(slot);
        return;
    }
    // Only the fact of a miss is kept, not the value, because pushLocked reads the values from the
    // tree again. The mark must be set before drain, which does nothing without it.
    s.missed.store(true, std::memory_order_release);
    drain(slot);
}

void SlotParameterMapper::forwardLocked(int slot, juce::juce_wchar kind, int index, float value)
{
    // An empty slot drops the value. It stays in the tree, where a later pushSlotParameters finds
    // it.
    auto* module = slotChain.getSlot(slot).getActiveModule();
    if (module == nullptr)
        return;
    const auto* manifest = module->getManifest();
    if (manifest == nullptr)
        return;

    const auto& map = slots[(size_t) slot].map;
    // The map normally describes the installed module; while a queued swap is on its way it already
    // describes the next gear, and the ids are then built for the module that is really there.
    const bool mapFitsModule = map.moduleId == manifest->id;
    const auto send = [&](const juce::String& fullId, const juce::String& paramId, float v)
    {
        if (mapFitsModule)
            module->setParameterById(fullId, v);
        else
            module->setParameterById(halvek::fullParameterId(*manifest, paramId), v);
    };

    switch (kind)
    {
    case 'I':
        send(map.inputGainFullId, inputGainId, value);
        break;
    case 'O':
        send(map.outputGainFullId, outputGainId, value);
        break;
    case 'k':
        // The parser accepts any number, and the host has five knobs even when the gear uses two,
        // so an index past the count is ignored.
        if (index >= 0 && index < map.knobCount)
            send(map.knobs[(size_t) index].fullId, map.knobs[(size_t) index].paramId, value);
        break;
    case 'b':
        if (index >= 0 && index < map.buttonCount)
        {
            const auto& e = map.buttons[(size_t) index];
            send(e.fullId, e.paramId, buttonValue(e.optionCount, value));
        }
        break;
    case 's':
        if (index >= 0 && index < map.switchCount)
            send(map.switches[(size_t) index].fullId, map.switches[(size_t) index].paramId, switchValue(value));
        break;
    default:
        break;
    }
}

//==============================================================================
void SlotParameterMapper::pushSlotParameters(int slot)
{
    if (!validSlot(slot))
        return;
    // The guard's destructor drains after the push, so a host change that arrives during it is
    // sent as well.
    const SlotGuard guard(*this, slot);
    pushLocked(slot);
}

// Sends the values through forwardLocked, so buttons and switches are converted just as for a live
// change.
void SlotParameterMapper::pushLocked(int slot)
{
    if (slotChain.getSlot(slot).getActiveModule() == nullptr)
        return;

    // Ids are built into a fixed buffer so that a push drained on the audio thread allocates nothing.
    const auto raw = [this, slot](const char* suffix, int i) -> std::atomic<float>*
    {
        // The longest id built here, such as "slot7OutGain", fits easily. A negative i leaves the
        // number off, while slot 3 with "_k" and 2 gives "slot3_k2".
        char text[32];
        if (i < 0)
            std::snprintf(text, sizeof(text), "slot%d%s", slot, suffix);
        else
            std::snprintf(text, sizeof(text), "slot%d%s%d", slot, suffix, i);
        return apvts.getRawParameterValue(juce::StringRef(text));
    };

    if (auto* v = raw("InGain", -1))
        forwardLocked(slot, 'I', 0, v->load());
    if (auto* v = raw("OutGain", -1))
        forwardLocked(slot, 'O', 0, v->load());

    const auto& map = slots[(size_t) slot].map;
    for (int i = 0; i < map.knobCount; ++i)
        if (auto* v = raw("_k", i))
            forwardLocked(slot, 'k', i, v->load());
    for (int i = 0; i < map.buttonCount; ++i)
        if (auto* v = raw("_b", i))
            forwardLocked(slot, 'b', i, v->load());
    for (int i = 0; i < map.switchCount; ++i)
        if (auto* v = raw("_s", i))
            forwardLocked(slot, 's', i, v->load());
}

//==============================================================================
void SlotParameterMapper::setHostParameterPlain(const juce::String& parameterId, float plainValue)
{
    auto* p = apvts.getParameter(parameterId);
    if (p == nullptr)
        return;
    // setValueNotifyingHost expects a 0..1 position, so the plain value is first converted through
    // the parameter's own range.
    p->setValueNotifyingHost(normalisedWithin(p->getNormalisableRange(), plainValue));
}

void SlotParameterMapper::resetSlotControls(int slot, const halvek::ZolxFile* manifest)
{
    if (!validSlot(slot))
        return;

    // Each value set below reaches the processor's listener at once, which forwards it through this
    // mapper: the slot must not be held meanwhile, so the reset works from a copy of the map.
    const auto map = getControlMap(slot);

    // All five knobs are set, not just those in use, so an unused one returns to 0.5 and keeps
    // nothing from the previous gear.
    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
    {
        float v = 0.5f;
        if (manifest != nullptr && i < map.knobCount)
        {
            const auto& id = map.knobs[(size_t) i].paramId;
            if (const auto* p = findParameter(manifest->model_parameters, id))
                v = p->default_value;
            if (const auto* p = findParameter(manifest->logic_parameters, id))
                v = p->default_value;
        }
        setHostParameterPlain(slotKnobParamId(slot, i), v);
    }

    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
    {
        float v = 0.0f;
        if (manifest != nullptr && i < map.buttonCount)
            if (const auto* p = findParameter(manifest->model_parameters, map.buttons[(size_t) i].paramId))
                v = p->default_value;
        setHostParameterPlain(slotButtonParamId(slot, i), v);
    }

    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
        setHostParameterPlain(slotSwitchParamId(slot, i), 0.0f);

    // getDefaultValue is already normalised, so it goes to the host directly and not through
    // setHostParameterPlain.
    for (const auto& id : eqParameterIds(slot))
        if (auto* p = apvts.getParameter(id))
            p->setValueNotifyingHost(p->getDefaultValue());
}

void SlotParameterMapper::renameSlotParameters(int slot, const halvek::ZolxFile* manifest)
{
    if (!validSlot(slot))
        return;

    const auto map = getControlMap(slot);
    const auto prefix = "S" + juce::String(slot) + ": ";
    const auto moduleName = manifest != nullptr ? manifest->name : juce::String("---");

    const auto rename = [this](const juce::String& id, const juce::String& name)
    {
        // The cast gives null for an unknown id or a parameter with a fixed name, and the rename
        // is then skipped.
        if (auto* p = dynamic_cast<DynamicNameFloatParameter*>(apvts.getParameter(id)))
            p->setDisplayName(name);
    };

    rename(slotInGainParamId(slot), prefix + "In Gain");
    rename(slotOutGainParamId(slot), prefix + "Out Gain");

    // In slot 2, a gear named "Amp" with a knob "Drive" shows "S2: Amp Drive", and a control past
    // the count shows "S2: ---". The gear's name comes from the manifest but the control's from
    // the map, so both must describe the same gear.
    const auto controlName =
        [&](const std::array<SlotControlEntry, SlotControlMap::maxPerKind>& entries, int count, int i)
    { return i < count ? prefix + moduleName + " " + entries[(size_t) i].name : prefix + "---"; };

    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
        rename(slotKnobParamId(slot, i), controlName(map.knobs, map.knobCount, i));
    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
        rename(slotButtonParamId(slot, i), controlName(map.buttons, map.buttonCount, i));
    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
        rename(slotSwitchParamId(slot, i), controlName(map.switches, map.switchCount, i));
}
