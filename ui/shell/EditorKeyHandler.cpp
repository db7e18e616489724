/*
 * Turns key presses in the editor into slot, gear, view and parameter changes. keyPressed tries a
 * key as a user binding first, then as a Command shortcut, digit, arrow, Return, Delete or letter,
 * and stops at the first match. Window actions go through the command target, while parameter
 * writes, undo and redo go to the processor. Gear steps end in applyGear, which remembers the
 * slot, id and category it wrote; the next step starts from that memory while the slot's Module
 * parameter still agrees with it, and otherwise from what the slot holds.
 */
#include "ui/shell/EditorKeyHandler.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/KeyBindings.h"
#include "ui/chain/GearChoice.h"

namespace halvek
{
namespace
{
// Must stay ascending: handleZoomKey takes the first larger entry going forwards and the first
// smaller one going backwards.
constexpr double zoomSteps[] = {1.0, 1.25, 1.5, 2.0};
constexpr int numCategories = (int) editorCategoryOrder.size();

bool isLetter(const juce::KeyPress& key, juce::juce_wchar upper)
{
    return key.getKeyCode() == (int) upper || key.getKeyCode() == (int) juce::CharacterFunctions::toLowerCase(upper);
}

int categoryPosition(int category)
{
    for (int i = 0; i < numCategories; ++i)
        if (editorCategoryOrder[(size_t) i] == category)
            return i;
    return -1;
}

// The letter rows over the first eight controls: the home row raises, the row below lowers.
constexpr const char* nudgeUpKeys = "asdfghjk";
// Both strings need eight characters, since keyPressed reads indices 0 to 7 of each.
constexpr const char* nudgeDownKeys = "zxcvbnm,";
} // namespace

EditorKeyHandler::EditorKeyHandler(SorvaneAudioProcessor& p, EditorCommandTarget& t, const ModuleIndexRegistry& i)
    : processor(p), target(t), indices(i)
{
}

bool EditorKeyHandler::keyPressed(const juce::KeyPress& key)
{
    if (dynamic_cast<juce::TextEditor*>(focusedComponent ? focusedComponent() : nullptr) != nullptr)
        return false;

    // A key the user chose for an action does that action, even where a built-in key sat: the
    // settings offer every key, and a chosen key that did nothing would look broken.
    if (handleBoundAction(KeyBindings::instance().actionFor(key)))
        return true;

    const auto mods = key.getModifiers();
    if (mods.isCommandDown() && handleCommandKey(key))
        return true;

    if (const int digitSlot = slotIndexForDigitKey(key); digitSlot >= 0)
    {
        selectSlotByDigit(digitSlot, mods.isShiftDown());
        return true;
    }

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        moveSelection(code == juce::KeyPress::rightKey ? 1 : -1);
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (const int slot = selectedSlot(); slot >= 0)
            stepGear(slot, code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        toggleSelectedBypass();
        return true;
    }
    if (code == juce::KeyPress::deleteKey)
    {
        removeSelectedSlot();
        return true;
    }

    // Command combinations nothing has claimed stop here; otherwise Command+C could lower the
    // third control.
    if (mods.isCommandDown())
        return false;
    const auto character = juce::CharacterFunctions::toLowerCase(key.getTextCharacter());
    if (character == 0)
        return false;
    for (int i = 0; i < 8; ++i)
    {
        if (character == (juce::juce_wchar) nudgeUpKeys[i] || character == (juce::juce_wchar) nudgeDownKeys[i])
        {
            nudgeControl(i, character == (juce::juce_wchar) nudgeUpKeys[i] ? 1 : -1);
            return true;
        }
    }
    return false;
}

bool EditorKeyHandler::keyPressedOverPanel(const juce::KeyPress& key)
{
    if (dynamic_cast<juce::TextEditor*>(focusedComponent ? focusedComponent() : nullptr) != nullptr)
        return false;
    const int action = KeyBindings::instance().actionFor(key);
    if (action == KeyBindings::ToggleTuner)
    {
        target.toggleTuner();
        return true;
    }
    // A key bound to another action stays unused even if it is also a zoom key, in line with
    // keyPressed, where bindings come before built-in keys.
    if (action != KeyBindings::None || !key.getModifiers().isCommandDown())
        return false;
    return handleZoomKey(key);
}

bool EditorKeyHandler::handleCommandKey(const juce::KeyPress& key)
{
    if (handleZoomKey(key))
        return true;
    if (isLetter(key, 'S'))
    {
        target.attemptSavePreset();
        return true;
    }
    if (isLetter(key, 'Z') && !key.getModifiers().isShiftDown())
    {
        processor.undo();
        return true;
    }
    // Command+Shift+Z fails the undo test above and arrives here along with Command+Y.
    if (isLetter(key, 'Z') || isLetter(key, 'Y'))
    {
        processor.redo();
        return true;
    }
    return false;
}

bool EditorKeyHandler::handleZoomKey(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const double zoom = target.getZoom();
    if (code == '=' || code == juce::KeyPress::numberPadAdd)
    {
        // The 0.001 margin keeps a zoom that is off a step only by rounding from picking that same
        // step. From 1.3 this goes to 1.5, and the minus branch to 1.25; at 2.0 the key is used
        // without a change.
        for (const double step : zoomSteps)
            if (step > zoom + 0.001)
            {
                target.setZoom(true, step);
                break;
            }
        return true;
    }
    if (code == '-' || code == juce::KeyPress::numberPadSubtract)
    {
        for (auto it = std::rbegin(zoomSteps); it != std::rend(zoomSteps); ++it)
            if (*it < zoom - 0.001)
            {
                target.setZoom(true, *it);
                break;
            }
        return true;
    }
    return false;
}

bool EditorKeyHandler::handleBoundAction(int action)
{
    switch (action)
    {
    case KeyBindings::Bypass:
        toggleSelectedBypass();
        return true;
    case KeyBindings::PrevCategory:
    case KeyBindings::NextCategory:
        if (const int slot = selectedSlot(); slot >= 0)
            stepCategory(slot, action == KeyBindings::NextCategory ? 1 : -1);
        return true;
    case KeyBindings::InsertSlot:
        insertSlotAfterSelection();
        return true;
    case KeyBindings::RemoveSlot:
        removeSelectedSlot();
        return true;
    case KeyBindings::ToggleTuner:
        target.toggleTuner();
        return true;
    case KeyBindings::CycleView:
        target.setViewMode((target.getViewMode() + 1) % 3, true);
        return true;
    default:
        return false;
    }
}

// A key code of 1 to 8 decides at once, otherwise the typed character does. The layouts disagree
// on '&', which is on 7 on a US keyboard and on 6 on a JIS one, so jisLayout keeps what the last
// telling character showed: after '"' an '&' gives slot 5, after '@' slot 6. Until then US is
// assumed.
int EditorKeyHandler::slotIndexForDigitKey(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code >= '1' && code <= '8')
        return code - '1';
    switch (key.getTextCharacter())
    {
    case '!':
        return 0;
    case '@':
        jisLayout = false;
        return 1;
    case '"':
        jisLayout = true;
        return 1;
    case '#':
        return 2;
    case '$':
        return 3;
    case '%':
        return 4;
    case '^':
        jisLayout = false;
        return 5;
    case '&':
        return jisLayout ? 5 : 6;
    case '\'':
        jisLayout = true;
        return 6;
    case '*':
        jisLayout = false;
        return 7;
    case '(':
        jisLayout = true;
        return 7;
    default:
        return -1;
    }
}

// With nothing selected, right starts at the first slot and left at the last. Otherwise the move
// stops at the ends: with three active slots, right from slot 2 stays on 2.
void EditorKeyHandler::moveSelection(int direction)
{
    const int count = processor.slotChain.getActiveCount();
    if (count <= 0)
        return;
    const int selected = selectedSlot();
    int to;
    if (selected < 0)
        to = direction > 0 ? 0 : count - 1;
    else
        to = juce::jlimit(0, count - 1, selected + direction);
    target.selectSlot(to);
}

int EditorKeyHandler::selectedSlot() const
{
    // Anything outside 0 to 7 becomes -1, so callers need only test the sign.
    const int slot = processor.selectedSlot;
    return slot >= 0 && slot < 8 ? slot : -1;
}

// The first press of a digit selects its slot, and another within digitRepeatMs steps its gear.
// Each press restarts that time, so quick presses keep stepping. An empty slot gets gear on the
// first press already.
void EditorKeyHandler::selectSlotByDigit(int slot, bool shift)
{
    if (slot < 0 || slot >= processor.slotChain.getActiveCount())
        return;
    target.selectSlot(slot);
    if (shift)
    {
        stepCategory(slot, 1);
        // Forgets the digit, so that a plain press straight after a shifted one does not count as
        // a repeat.
        lastDigitSlot = -1;
        return;
    }
    const juce::uint32 now = clock();
    // Unsigned subtraction stays right when the millisecond counter wraps. Presses at 1000 and
    // 1600 ms still count as a repeat.
    const bool repeated = slot == lastDigitSlot && now - lastDigitTime <= digitRepeatMs;
    if (repeated || heldGear(slot).id.isEmpty())
        stepGear(slot, 1);
    lastDigitSlot = slot;
    lastDigitTime = now;
}

EditorKeyHandler::HeldGear EditorKeyHandler::heldGear(int slot) const
{
    if (auto* value = processor.apvts.getRawParameterValue(slotModuleParamId(slot)))
    {
        const int index = juce::roundToInt(value->load());
        // An index of 0 or less means an empty slot, even if a module is still running there.
        if (index <= 0)
            return {};
        const auto id = indices.idForIndex(index);
        for (const auto& entry : ModuleRegistry::getInstance().getAllModules())
            if (id.isNotEmpty() && entry.id == id)
                return {entry.id, entry.type};
    }
    // Gear the catalogue does not list (a removed package, a file gone from disk): what the slot
    // still runs, if anything.
    if (auto* module = processor.slotChain.getSlot(slot).getActiveModule())
        return {module->getModuleId(), module->getModuleType()};
    return {};
}

// The parameter stores the gear's index as a float, hence the rounding and the comparison by
// index. An id without an index above 0 is not taken as current.
bool EditorKeyHandler::rememberedGearIsCurrent(int slot) const
{
    if (slot != lastKeySlot || lastKeyModuleId.isEmpty())
        return false;
    const auto* value = processor.apvts.getRawParameterValue(slotModuleParamId(slot));
    const int index = indices.indexForId(lastKeyModuleId);
    return value != nullptr && index > 0 && juce::roundToInt(value->load()) == index;
}

void EditorKeyHandler::stepGear(int slot, int delta)
{
    if (slot < 0 || slot > 7)
        return;
    auto& catalogue = ModuleRegistry::getInstance();

    HeldGear from;
    if (rememberedGearIsCurrent(slot))
        from = {lastKeyModuleId, lastKeyCategory};
    else
        from = heldGear(slot);

    if (from.id.isEmpty())
    {
        // An empty slot has no category to step through, so it gets the first gear of the first
        // category that has any, whatever the sign of delta.
        for (const int category : editorCategoryOrder)
        {
            const auto list = catalogue.modulesOfType(category);
            if (!list.empty())
            {
                applyGear(slot, list.front().id, list.front().name, category);
                return;
            }
        }
        return;
    }

    const auto list = catalogue.modulesOfType(from.category);
    if (list.empty())
        return;
    const int n = (int) list.size();
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (list[(size_t) i].id == from.id)
        {
            at = i;
            break;
        }
    // Adding n before the second remainder keeps negative steps in range: with five gears, one
    // back from 0 is (-1 % 5 + 5) % 5 = 4.
    const auto& next = list[(size_t) (((at + delta) % n + n) % n)];
    applyGear(slot, next.id, next.name, from.category);
}

void EditorKeyHandler::stepCategory(int slot, int delta)
{
    if (slot < 0 || slot > 7)
        return;
    const int current =
        rememberedGearIsCurrent(slot) && lastKeyCategory != -1 ? lastKeyCategory : heldGear(slot).category;
    int position = categoryPosition(current);
    // For a category not in the order, these starts make a forward step try position 0 first and a
    // backward step the last position.
    if (position < 0)
        position = delta > 0 ? -1 : 0;

    auto& catalogue = ModuleRegistry::getInstance();
    // Passes over categories without gear. With single steps the last try is the starting category
    // itself, whose first gear is applied if no other category has any.
    for (int k = 1; k <= numCategories; ++k)
    {
        const int i = ((position + delta * k) % numCategories + numCategories) % numCategories;
        const int category = editorCategoryOrder[(size_t) i];
        const auto list = catalogue.modulesOfType(category);
        if (!list.empty())
        {
            applyGear(slot, list.front().id, list.front().name, category);
            return;
        }
    }
}

void EditorKeyHandler::applyGear(int slot, const juce::String& id, const juce::String& name, int category)
{
    // The checked write the gear selector uses: a stable index the slot parameter cannot hold is
    // refused by name rather than turned into another gear's index.
    const std::vector<ModuleInfo> one{{id, name, category, {}}};
    // The memory is off during the write, so nothing the write calls back into can take the old
    // gear for current. A refused write restores the slot, as id and category were left alone; a
    // successful one records the new gear afterwards.
    const int previousSlot = lastKeySlot;
    lastKeySlot = -1;
    const auto choice = writeGearChoice(processor, slot, one, 0, indices);
    if (!choice.written())
    {
        lastKeySlot = previousSlot;
        if (const auto title = choice.noticeTitle(); title.isNotEmpty())
            target.showWarning(title, choice.noticeMessage());
        return;
    }
    lastKeySlot = slot;
    lastKeyModuleId = id;
    lastKeyCategory = category;
}

void EditorKeyHandler::toggleSelectedBypass()
{
    const int slot = selectedSlot();
    if (slot < 0)
        return;
    // The value is normalised, so above 0.5 counts as on; the host is told of the change.
    if (auto* enable = processor.apvts.getParameter(slotEnableParamId(slot)))
        enable->setValueNotifyingHost(enable->getValue() > 0.5f ? 0.0f : 1.0f);
}

void EditorKeyHandler::insertSlotAfterSelection()
{
    // The memory names a slot by position, and an insertion can shift positions. With slot 2
    // selected the new slot goes to gap 3.
    lastKeySlot = -1;
    const int slot = selectedSlot();
    target.insertSlot(slot >= 0 ? slot + 1 : 8, false);
}

void EditorKeyHandler::removeSelectedSlot()
{
    const int slot = selectedSlot();
    if (slot < 0)
        return;
    lastKeySlot = -1;
    target.removeSlot(slot);
}

// Values and steps are normalised: with a step of 0.05, a control at 0.98 is raised to 1.0 and no
// further. The panel may show fewer than eight controls, so the index is checked against its list.
void EditorKeyHandler::nudgeControl(int controlIndex, int direction)
{
    if (selectedSlot() < 0)
        return;
    const auto steps = target.getParameterSteps();
    if (controlIndex < 0 || controlIndex >= (int) steps.size())
        return;
    const auto& entry = steps[(size_t) controlIndex];
    if (auto* parameter = processor.apvts.getParameter(entry.hostId))
        parameter->setValueNotifyingHost(
            juce::jlimit(0.0f, 1.0f, parameter->getValue() + (float) direction * entry.step));
}
} // namespace halvek
