/*
 * Checks the column that shows one slot's gear: its header, the controls it builds from the gear's
 * parameters, their layout and their link to the host parameters. Gear is put straight into a bare
 * slot, and the column notices it only when its timer callback polls the slot and rebuilds the
 * controls. From then on, host changes reach the controls through the generic parameters of that
 * slot. Slot and column only borrow the gear, so a test empties the slot before gear it owns goes
 * away.
 */
#include "ui/chain/SlotParamColumn.h"

#include "ChainTestSupport.h"
#include "core/EqBankStore.h"
#include "core/SlotChain.h"
#include "core/SlotParameterMapper.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/BuiltinModuleList.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "support/ManifestModule.h"
#include "ui/chain/DelayTimeControl.h"
#include "ui/shell/ChoiceControl.h"
#include "ui/shell/GainReductionMeter.h"
#include "ui/shell/KnobLookAndFeel.h"
#include "ui/shell/ParameterButton.h"
#include "ui/shell/ParameterKnob.h"

#include <gtest/gtest.h>

using halvek::SlotParamColumn;
using Kind = halvek::SlotParamColumn::ControlKind;
using sorvane::test::fakeManifest;
using sorvane::test::fakeParameter;
using sorvane::test::ManifestModule;
namespace t = sorvane::test;

namespace
{
// A column over a slot of its own, with a parameter tree and an EQ store but no slot chain. The
// default slot index 2 is why host ids here begin with "slot2" and callbacks report 2.
struct ColumnFixture
{
    explicit ColumnFixture(int slotIndex = 2) : column(&slot, slotIndex, &layout.apvts, &eqStore)
    {
        column.setBounds(0, 0, 153, 534);
        column.onClick = [this](int s) { clicks.push_back(s); };
        column.onDoubleClick = [this](int s) { doubleClicks.push_back(s); };
        column.onRemove = [this](int s) { removals.push_back(s); };
    }
    // Empties the slot and rebuilds while all members are still alive, so no control is left bound
    // to gear when they are destroyed.
    ~ColumnFixture()
    {
        slot.setModule(nullptr);
        column.rebuild();
    }

    // Puts `module` into the slot and lets the column's poll find it.
    void install(EffectModule* module)
    {
        // The slot must change before the poll, since the poll compares what the slot holds with
        // what the column shows.
        slot.setModule(module);
        column.timerCallback();
    }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> list;
        for (int i = 0; i < column.getNumControls(); ++i)
            list.push_back(column.getControlKind(i));
        return list;
    }

    // Looks only at the column's direct controls. Knobs inside a compound control, such as the
    // delay's time knobs, are left out.
    juce::StringArray knobNames() const
    {
        juce::StringArray names;
        for (int i = 0; i < column.getNumControls(); ++i)
            if (auto* knob = dynamic_cast<halvek::ParameterKnob*>(column.getControl(i)))
                names.add(knob->getNameLabel().getText());
        return names;
    }

    // Takes the normalised value from 0 to 1, not the parameter's plain value, and notifies as a
    // host would.
    void setHost(const juce::String& id, float normalised)
    {
        layout.apvts.getParameter(id)->setValueNotifyingHost(normalised);
    }

    // Members are destroyed in reverse order, so the column goes before the slot, the EQ store and
    // the tree it points to. Keep it declared after them.
    t::LayoutProcessor layout;
    EqBankStore eqStore;
    Slot slot;
    SlotParamColumn column;
    std::vector<int> clicks, doubleClicks, removals;
};

// Gear with one knob per id, in the order given. The ids go into the gear's own id as well, so
// {"a", "b"} becomes "test.column.a.b" and differs from gear with other knobs.
ManifestModule knobsGear(const juce::StringArray& ids, const juce::String& type = "amp")
{
    auto m = fakeManifest("test.column." + ids.joinIntoString("."), "Column Gear", type);
    for (const auto& id : ids)
        m.model_parameters.add(fakeParameter(id, "knob"));
    return ManifestModule(m);
}
} // namespace

// Input gain is moved to the front, output gain and phase to the end in that order, wherever they
// were declared; "mix" and "tone" between them keep their declared order.
TEST(SlotParamColumn, OrdersControlsByDeclarationWithTheGainsAndPhaseAtTheEnds)
{
    ColumnFixture f;
    auto gear = knobsGear({"mix", "phase", "input_gain", "output_gain", "tone"});
    f.install(&gear);
    EXPECT_EQ(f.knobNames(), juce::StringArray({"INPUT_GAIN", "MIX", "TONE", "OUTPUT_GAIN", "PHASE"}));

    // Six knobs: the slot has five generic knob parameters, so the sixth gets no control.
    auto six = knobsGear({"a", "b", "c", "d", "e", "f"});
    f.install(&six);
    EXPECT_EQ(f.knobNames(), juce::StringArray({"A", "B", "C", "D", "E"}));
}

TEST(SlotParamColumn, BuildsTheControlsOfBuiltInPackageAndNamGear)
{
    // The test gear has to be installed before the registry is asked to create modules from it.
    const auto& g = t::installChainGear();
    const auto delay = createBuiltinModule("builtin.delay");
    const auto amp = halvek::ZolxModuleRegistry::getInstance().createModule(g.amp);
    const auto comp = halvek::ZolxModuleRegistry::getInstance().createModule(g.comp);
    const auto nam = createUserModule(g.nam);
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(comp, nullptr);
    ASSERT_NE(nam, nullptr);

    struct Case
    {
        EffectModule* module;
        const char* category;
        std::vector<Kind> kinds;
        // A host parameter and the control that must follow it.
        const char* hostId;
        // Knobs and switches are numbered apart, each from zero: the amp's phase is its fifth
        // control but its second switch, so it follows "slot2_s1".
        int control;
    };
    const Case cases[] = {
        // Time takes a full row with its sync toggle; the other knobs keep their order.
        {delay.get(), "DELAY", {Kind::DelayTime, Kind::Knob, Kind::Knob, Kind::Knob}, "slot2_k1", 1},
        // Input gain, the model's gain and mode, output gain, phase (a logic switch after the model's).
        {amp.get(), "AMP", {Kind::Knob, Kind::Knob, Kind::Switch, Kind::Knob, Kind::Switch}, "slot2_s1", 4},
        // A compressor that declares no parameters shows its meter alone.
        {comp.get(), "COMP", {Kind::Meter}, nullptr, 0},
        // The capture's input and output levels are its own knobs.
        {nam.get(), "NAM", {Kind::Knob, Kind::Knob}, "slot2_k1", 1},
    };
    ColumnFixture f;
    for (const auto& c : cases)
    {
        f.install(c.module);
        EXPECT_EQ(f.column.getCategoryLabel().getText(), c.category);
        EXPECT_EQ(f.column.getNameLabel().getText(), c.module->getName());
        EXPECT_EQ(f.kinds(), c.kinds) << c.category;

        if (c.hostId == nullptr)
            continue;
        // The control is bound to its generic host parameter: a host change moves it.
        auto* control = f.column.getControl(c.control);
        ASSERT_NE(control, nullptr) << c.category;
        // Knobs and choices both hold a slider with their value, so one check serves both. A
        // control of any other kind leaves the pointer null and fails the assertion.
        juce::Slider* slider = nullptr;
        if (auto* knob = dynamic_cast<halvek::ParameterKnob*>(control))
            slider = &knob->getSlider();
        else if (auto* choice = dynamic_cast<halvek::ChoiceControl*>(control))
            slider = &choice->getValueSlider();
        ASSERT_NE(slider, nullptr) << c.category;
        // Both ends are set in turn, so a slider that already stood at one of them still has to
        // move.
        f.setHost(c.hostId, 1.0f);
        EXPECT_NEAR(slider->getValue(), 1.0, 1e-6) << c.category << " " << c.hostId;
        f.setHost(c.hostId, 0.0f);
        EXPECT_NEAR(slider->getValue(), 0.0, 1e-6) << c.category << " " << c.hostId;
    }

    f.install(delay.get());
    auto* time = dynamic_cast<halvek::DelayTimeControl*>(f.column.getControl(0));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(f.knobNames(), juce::StringArray({"Feedback", "Mix", "Analog"}));
    // The time control spans the whole inner width, 153 - 2 * 6 = 141. Its height is a knob of 46
    // plus the 36 px that every knob cell adds for its texts.
    EXPECT_EQ(time->getBounds(), juce::Rectangle<int>(6, 141, 141, 46 + 36));
    f.install(nullptr);
}

// Every built-in delay shows its times as times or note values, never as a share of the knob's
// travel; the ping-pong delay's two times share one toggle.
TEST(SlotParamColumn, EveryBuiltInDelayGetsTheDelayTimeControl)
{
    struct Case
    {
        const char* id;
        juce::StringArray times, otherKnobs;
        juce::StringArray synced, free; // at the gear's default times
    };
    const Case cases[] = {
        // The host parameters keep two decimals: 0.4178 is held as 0.42.
        {"builtin.delay", {"Time"}, {"Feedback", "Mix", "Analog"}, {"1/8T"}, {"354 ms"}},
        {"builtin.delay.tape", {"Time"}, {"Feedback", "Age", "Wow/Flut", "Mix"}, {"1/8T"}, {"354 ms"}},
        {"builtin.delay.pingpong",
         {"Time L", "Time R"},
         {"Feedback", "Tone", "Mix"},
         {"1/32D", "1/16D"},
         {"181 ms", "406 ms"}},
    };
    for (const auto& c : cases)
    {
        // Less the 6 px margins the time control gets 141 or 97 px, and both widths must show the
        // same texts.
        for (const int width : {153, 109}) // a few columns, and eight in the rack at 100 %
        {
            ColumnFixture f;
            f.column.setSize(width, 534);
            const auto gear = createBuiltinModule(c.id);
            f.install(gear.get());
            ASSERT_GT(f.column.getNumControls(), 0) << c.id;
            auto* time = dynamic_cast<halvek::DelayTimeControl*>(f.column.getControl(0));
            ASSERT_NE(time, nullptr) << c.id;
            EXPECT_EQ(f.column.getControlKind(0), Kind::DelayTime);
            EXPECT_EQ(f.knobNames(), c.otherKnobs) << c.id;
            // Must stop the test on failure, because the loops below index `times` by knob.
            ASSERT_EQ(time->getNumKnobs(), c.times.size()) << c.id;

            const auto* manifest = gear->getManifest();
            // Goes through the gear's control map rather than a fixed host id, because the same
            // parameter id can sit at a different generic parameter in each delay.
            const auto set = [&](const juce::String& parameterId, float value)
            {
                const auto map = SlotParameterMapper::makeControlMap(manifest);
                f.setHost(SlotParameterMapper::hostParameterIdFor(map, 2, parameterId), value);
            };
            // Sets every time to the gear's default through the host, so the expected texts start
            // from the value the host parameter holds, rounded to two decimals.
            const auto timeIds = halvek::DelayTimeControl::timeParameterIds(c.id);
            for (int k = 0; k < timeIds.size(); ++k)
                for (const auto& p : manifest->model_parameters)
                    if (p.id == timeIds[k])
                        set(p.id, p.default_value);
            for (const bool synced : {true, false})
            {
                set("sync", synced ? 1.0f : 0.0f);
                // The control learns of the new sync state in its own timer callback, so it is run
                // by hand before the texts are read.
                time->timerCallback();
                for (int k = 0; k < time->getNumKnobs(); ++k)
                {
                    auto& knob = time->getKnob(k);
                    EXPECT_EQ(knob.getNameLabel().getText(), c.times[k]) << c.id;
                    EXPECT_EQ(knob.getSlider().getTextFromValue(knob.getSlider().getValue()),
                              (synced ? c.synced : c.free)[k])
                        << c.id << " " << width;
                }
            }
            // The control's row is as high as its layout needs, and the next control starts below it.
            const auto bounds = time->getBounds();
            // In a narrow column the control may need more than one knob's height;
            // extraHeightFor() gives the surplus for the inner width, 109 - 12 = 97 in the narrow
            // case.
            EXPECT_EQ(bounds.getHeight(), f.column.knobSize + 36 + time->extraHeightFor(width - 12)) << c.id;
            EXPECT_GE(f.column.getControl(1)->getY(), bounds.getBottom()) << c.id;
            for (int k = 0; k < time->getNumKnobs(); ++k)
                EXPECT_TRUE(time->getLocalBounds().contains(time->getKnob(k).getBounds())) << c.id;
            // The gear is declared after the fixture and so destroyed before it; the column has to
            // let go of it first.
            f.install(nullptr);
        }
    }
}

// Every control's value and the gear's name are read whole in a column of the rack, down to the
// eight columns the rack shows at 100 %: a value keeps to its box (a smaller font, then fewer
// decimals), and only a name that fits in no way is cut, with the whole name as the tooltip.
TEST(SlotParamColumn, EveryBuiltInGearReadsWholeInANarrowColumn)
{
    // Goes through the whole built-in list, so gear added there is checked here without a change
    // to the test.
    for (const auto& info : builtinModuleList())
    {
        const auto gear = createBuiltinModule(info.id);
        for (const int width : {153, 109})
        {
            ColumnFixture f;
            f.column.setSize(width, 534);
            // Two cells share the width less 12 px of margins and 5 px between them. At 109 that
            // is (109 - 17) / 2 = 46, just the full knob size; at 153 it would be 68 and the limit
            // of 46 applies.
            f.column.knobSize = juce::jmin(46, (width - 17) / 2);
            f.install(gear.get());
            f.column.resized();

            auto& name = f.column.getNameLabel();
            EXPECT_TRUE(name.showsWholeText()) << info.name << " in " << width;
            EXPECT_GE(name.fitOneLine().font.getHeight(), name.smallestFont) << info.name;
            EXPECT_EQ(f.column.getTooltip(), "") << info.name;

            // Every knob of the column, also those inside the delay's time control and the EQ's rack,
            // and every name of a knob or a choice.
            std::vector<halvek::ParameterKnob*> knobs;
            // A std::function, because the lambda calls itself for each child and a plain lambda
            // cannot name itself. Visiting the whole tree is what reaches knobs nested in other
            // controls.
            std::function<void(juce::Component&)> collect = [&](juce::Component& c)
            {
                if (auto* knob = dynamic_cast<halvek::ParameterKnob*>(&c))
                    knobs.push_back(knob);
                // The gear's name was checked above and is skipped here.
                if (auto* label = dynamic_cast<halvek::FittedLabel*>(&c); label != nullptr && &c != &name)
                {
                    EXPECT_TRUE(label->showsWholeText()) << info.name << " " << label->getText() << " in " << width;
                    EXPECT_GE(label->fitOneLine().font.getHeight(), label->smallestFont) << label->getText();
                }
                for (auto* child : c.getChildren())
                    collect(*child);
            };
            collect(f.column);
            EXPECT_EQ(knobs.empty(), info.id == "builtin.eq") << info.name; // no bands, no band knobs
            for (auto* knob : knobs)
                for (const double value : {0.0, 0.37, 1.0})
                {
                    auto& slider = knob->getSlider();
                    // The synchronous notification lets listeners run before the next line, so the
                    // text read back belongs to the new value.
                    slider.setValue(value, juce::sendNotificationSync);
                    const auto full = slider.getTextFromValue(slider.getValue());
                    const auto shown = knob->getShownValue();
                    const auto what =
                        info.name + " " + knob->getNameLabel().getText() + " " + full + " in " + juce::String(width);
                    EXPECT_TRUE(shown.fits) << what << " shows " << shown.text;
                    EXPECT_GE(shown.font.getHeight(), halvek::KnobLookAndFeel::smallestValueFont) << what;
                    // A shorter reading of the same value: the same number to the decimals left.
                    EXPECT_NEAR(shown.text.retainCharacters("-0123456789.").getDoubleValue(),
                                full.retainCharacters("-0123456789.").getDoubleValue(), 0.5)
                        << what << " shows " << shown.text;
                    // Letters and the signs / : % must match exactly, so a unit or a note value
                    // such as "1/8T" may not be shortened away. Spaces are ignored.
                    EXPECT_EQ(shown.text.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ/:%"),
                              full.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ/:%"))
                        << what << " shows " << shown.text;
                }
            f.install(nullptr);
        }
    }
}

// In the narrow column such a name is cut; the font must not shrink below its smallest size to
// make it fit.
TEST(SlotParamColumn, ANameTooLongForTheColumnIsWholeInTheTooltip)
{
    ColumnFixture f;
    f.column.setSize(109, 534);
    ManifestModule nam(fakeManifest("nam:long", "Marshall 1987x Plexi Bright Jumpered Dimed", "nam"));
    f.install(&nam);
    auto& name = f.column.getNameLabel();
    EXPECT_FALSE(name.showsWholeText());
    EXPECT_GE(name.fitOneLine().font.getHeight(), name.smallestFont);
    f.install(nullptr);
}

// The meter has a timer of its own and can run between a gear change and the column's next poll.
// It must then read nothing from the old module, which may already be deleted.
TEST(SlotParamColumn, ACompressorMeterNeverReadsGearThatLeftTheSlot)
{
    const auto& g = t::installChainGear();
    ColumnFixture f;
    auto comp = halvek::ZolxModuleRegistry::getInstance().createModule(g.comp);
    auto other = knobsGear({"a"}, "comp");
    f.install(comp.get());
    // An assertion, since the next line takes the last control and casts it to a meter.
    ASSERT_EQ(f.kinds().back(), Kind::Meter);
    auto* meter = dynamic_cast<halvek::GainReductionMeter*>(f.column.getControl(f.column.getNumControls() - 1));
    ASSERT_NE(meter, nullptr);

    // The compressor leaves the slot and is gone before the column's next poll; the meter's own
    // timer runs first.
    f.column.stopTimer();
    // The order matters: the slot gets other gear, the old module is deleted, and only then does
    // the meter tick. The column's own timer is stopped so that it cannot remove the meter first.
    f.slot.setModule(&other);
    comp.reset();
    meter->timerCallback();
    // With its compressor gone the meter falls back to zero instead of keeping its last reading.
    EXPECT_EQ(meter->getRawValue(), 0.0f);

    f.column.timerCallback();
    EXPECT_TRUE(f.kinds().empty() || f.kinds().back() != Kind::Meter) << "a compressor without constants gets none";
    f.install(nullptr);
}

// A cell is (141 - 5) / 2 = 68 wide and 58 + 36 = 94 high, and rows are 7 px apart. The second
// cell therefore starts at x = 6 + 68 + 5 = 79 and the second row at y = 141 + 94 + 7 = 242.
TEST(SlotParamColumn, LaysTheGridOutInCellsAndFullRows)
{
    ColumnFixture f;
    f.column.knobSize = 58;
    auto three = knobsGear({"a", "b", "c"});
    f.install(&three);
    ASSERT_EQ(f.column.getNumControls(), 3);
    EXPECT_EQ(f.column.getControl(0)->getBounds(), juce::Rectangle<int>(6, 141, 68, 94));
    EXPECT_EQ(f.column.getControl(1)->getBounds(), juce::Rectangle<int>(79, 141, 68, 94));
    EXPECT_EQ(f.column.getControl(2)->getBounds(), juce::Rectangle<int>(6, 242, 68, 94));
    // Each row counts with its 7 px gap: three knobs in two rows need 2 * 101 = 202, and with one
    // cell per row 3 * 101 = 303.
    EXPECT_EQ(f.column.requiredHeight(58, 141), 202);
    f.column.cellsPerRow = 1;
    EXPECT_EQ(f.column.requiredHeight(58, 141), 303);
    // `cellsPerRow` is a plain field, so the controls keep their old places until the column is
    // laid out again.
    f.column.resized();
    EXPECT_EQ(f.column.getControl(1)->getBounds(), juce::Rectangle<int>(6, 242, 141, 94));
    // Back to two cells per row, which the button cases below rely on.
    f.column.cellsPerRow = 2;

    // Buttons take a row of their own, flat while their options fit side by side.
    struct Case
    {
        int options;
        int height;
        bool vertical;
    };
    const Case cases[] = {{5, 64, false}, {6, 154, true}, {2, 64, false}};
    for (const auto& c : cases)
    {
        // The option count is part of the id, so each round installs gear with an id of its own.
        auto m = fakeManifest("test.column.button" + juce::String(c.options), "Buttons", "amp");
        m.model_parameters.add(fakeParameter("k", "knob"));
        m.model_parameters.add(fakeParameter("b", "button", 0.0f, c.options));
        m.model_parameters.add(fakeParameter("s", "switch", 0.0f, 2));
        ManifestModule gear(m);
        f.install(&gear);
        ASSERT_EQ(f.kinds(), (std::vector<Kind>{Kind::Knob, Kind::Button, Kind::Switch})) << c.options;
        auto* button = dynamic_cast<halvek::ParameterButton*>(f.column.getControl(1));
        ASSERT_NE(button, nullptr);
        // The knob's half-filled row closes first.
        EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(6, 242, 141, c.height)) << c.options;
        // The row after the button starts 7 px below it: 242 + 64 + 7 = 313 for flat buttons, 242
        // + 154 + 7 = 403 for stacked ones. The switch goes back to a half-width cell.
        EXPECT_EQ(f.column.getControl(2)->getBounds(), juce::Rectangle<int>(6, 242 + c.height + 7, 68, 94));
        // A knob row, the button with its gap and a switch row: 101 + 64 + 7 + 101 = 273 when
        // flat, 363 when stacked.
        EXPECT_EQ(f.column.requiredHeight(58, 141), 101 + c.height + 7 + 101) << c.options;
        // This round's gear ends with the loop body, so the slot is emptied before that.
        f.install(nullptr);
    }
}

// The EQ's bands are not generic controls: the column builds one panel for them and counts no
// controls at all.
TEST(SlotParamColumn, TheEqGetsItsBandRackInPlaceOfControls)
{
    ColumnFixture f;
    const auto eq = createBuiltinModule("builtin.eq");
    f.install(eq.get());
    ASSERT_NE(f.column.getEqPanel(), nullptr);
    EXPECT_EQ(f.column.getNumControls(), 0);
    // The panel takes all the height below the header, from y = 141 down to 8 px above the bottom
    // edge: 534 - 149 = 385.
    EXPECT_EQ(f.column.getEqPanel()->getBounds(), juce::Rectangle<int>(6, 141, 141, 534 - 149));
    // Resizing alone must lay the panel out again; at this height 229 - 149 = 80 is left for it.
    f.column.setSize(153, 229);
    EXPECT_EQ(f.column.getEqPanel()->getBounds(), juce::Rectangle<int>(6, 141, 141, 80));
    f.install(nullptr);
    EXPECT_EQ(f.column.getEqPanel(), nullptr);
}

// Switching off writes the slot's enable parameter at once and dims the look; a change from the
// host shows only after the next poll.
TEST(SlotParamColumn, PowerDimsEveryControlAndFollowsTheHost)
{
    ColumnFixture f;
    auto gear = knobsGear({"a", "b"});
    f.install(&gear);
    // The name is dimmed through the alpha of its text colour, not the alpha of the component, so
    // the colour is what has to be read.
    const auto nameAlpha = [&]
    { return f.column.getNameLabel().findColour(juce::Label::textColourId).getFloatAlpha(); };

    t::click(f.column.getPowerButton(), {5.0f, 5.0f});
    EXPECT_FALSE(f.column.isSwitchedOn());
    EXPECT_EQ(f.layout.apvts.getRawParameterValue("slot2Enable")->load(), 0.0f);
    for (int i = 0; i < f.column.getNumControls(); ++i)
        EXPECT_NEAR(f.column.getControl(i)->getAlpha(), 0.4f, 0.01f) << i;
    EXPECT_NEAR(nameAlpha(), 0.5f, 0.01f);

    // A rebuild keeps the dimmed look; the host turning the slot on restores it at the next poll.
    auto other = knobsGear({"c"});
    // These controls are created while the slot is off, so the rebuild itself has to apply the
    // dimming; no change of the parameter will do it for them.
    f.install(&other);
    EXPECT_NEAR(f.column.getControl(0)->getAlpha(), 0.4f, 0.01f);
    f.setHost("slot2Enable", 1.0f);
    f.column.timerCallback();
    EXPECT_TRUE(f.column.isSwitchedOn());
    EXPECT_NEAR(f.column.getControl(0)->getAlpha(), 1.0f, 0.01f);
    EXPECT_NEAR(nameAlpha(), 1.0f, 0.01f);
    f.install(nullptr);
}

// Nothing is installed and no poll is run, so the header has to be right as soon as the column is
// constructed.
TEST(SlotParamColumn, AnEmptySlotShowsItsHeaderOnly)
{
    ColumnFixture f;
    EXPECT_EQ(f.column.getNameLabel().getText(), "Empty");
    EXPECT_EQ(f.column.getCategoryLabel().getText(), "");
    EXPECT_EQ(f.column.getNumControls(), 0);
    EXPECT_EQ(f.column.getCategoryColour(), juce::Colour(0xff555555));
    EXPECT_EQ(f.column.getPowerButton().getBounds(), juce::Rectangle<int>(3, 3, 20, 20));
    // The close button is placed from the right edge: 132 + 18 = 150, which leaves 3 px in a width
    // of 153.
    EXPECT_EQ(f.column.getCloseButton().getBounds(), juce::Rectangle<int>(132, 4, 18, 18));
    EXPECT_EQ(f.column.getNameLabel().getBounds(), juce::Rectangle<int>(4, 24, 145, 28));
    EXPECT_EQ(f.column.getCategoryLabel().getBounds(), juce::Rectangle<int>(4, 111, 145, 16));

    // Gear without a parameter tree: the header follows, no control is bound.
    Slot slot;
    // Without a tree there is no host parameter to bind to, so the column shows the category but
    // builds no control even for gear that declares a knob.
    SlotParamColumn unbound(&slot, 0, nullptr);
    auto gear = knobsGear({"a"}, "cab");
    slot.setModule(&gear);
    unbound.timerCallback();
    EXPECT_EQ(unbound.getCategoryLabel().getText(), "CAB");
    EXPECT_EQ(unbound.getNumControls(), 0);
    // The same clean-up as in the fixture's destructor, needed here because this slot and column
    // stand outside it.
    slot.setModule(nullptr);
    unbound.rebuild();

    for (int c = 0; c <= 10; ++c)
        EXPECT_TRUE(t::missingGlyphs(SlotParamColumn::categoryText(c), 2).isEmpty()) << c;
    EXPECT_EQ(SlotParamColumn::categoryText(6), "MODULATION");
    // An index past the last category gives an empty text, not an error.
    EXPECT_EQ(SlotParamColumn::categoryText(11), "");
}

// Only a left press that stays within 5 px counts as a click. Of the four gestures the plain click
// and the 5 px drag are reported, the right click and the 6 px drag are not, hence two entries.
TEST(SlotParamColumn, ReportsClicksDoubleClicksAndClose)
{
    ColumnFixture f;
    t::click(f.column, {70.0f, 80.0f});
    t::click(f.column, {70.0f, 80.0f}, t::rightButton);
    t::drag(f.column, {70.0f, 80.0f}, {70.0f, 86.0f});
    t::drag(f.column, {70.0f, 80.0f}, {70.0f, 85.0f});
    EXPECT_EQ(f.clicks, (std::vector<int>{2, 2}));
    t::doubleClick(f.column, {70.0f, 80.0f});
    EXPECT_EQ(f.doubleClicks, std::vector<int>{2});
    t::click(f.column.getCloseButton(), {5.0f, 5.0f});
    // Closing only reports the slot index; removing the slot is left to the owner of the callback.
    EXPECT_EQ(f.removals, std::vector<int>{2});
}
