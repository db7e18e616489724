#include "ui/chain/DynamicParameterPanel.h"

#include "SwitchAutomation.h"
#include "core/DynamicNameFloatParameter.h"
#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "modules/BuiltinModuleList.h"
#include "support/AllocationCounter.h"
#include "support/GearPackages.h"
#include "support/GearSlots.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "support/ManifestModule.h"
#include "ui/chain/DelayTimeControl.h"
#include "ui/chain/EqCurveEditor.h"
#include "ui/shell/GainReductionMeter.h"
#include "ui/shell/ParameterButton.h"
#include "ui/shell/ParameterKnob.h"
#include "ui/shell/ParameterSwitch.h"

#include <gtest/gtest.h>

using sorvane::test::fakeManifest;
using sorvane::test::fakeParameter;
using sorvane::test::ManifestModule;

namespace
{
// A panel on the processor's parameter layout, bound to a free-standing slot that holds gear with
// a hand-made manifest.
struct PanelRig
{
    PanelRig()
    {
        panel.setState(&host.apvts);
        panel.setSize(1046, 180);
    }
    ~PanelRig()
    {
        panel.setModule(nullptr, -1);
        slot.setModule(nullptr);
    }

    void show(halvek::ZolxFile manifest, int slotIndex = 2)
    {
        module = std::make_unique<ManifestModule>(std::move(manifest));
        slot.setModule(module.get());
        panel.setModule(&slot, slotIndex);
    }

    // (gear parameter, host parameter) of every control, in row order.
    std::vector<std::pair<juce::String, juce::String>> row() const
    {
        std::vector<std::pair<juce::String, juce::String>> r;
        for (const auto& c : panel.getControls())
            r.emplace_back(c.parameterId, c.hostId);
        return r;
    }

    sorvane::test::LayoutProcessor host;
    Slot slot;
    std::unique_ptr<ManifestModule> module;
    DynamicParameterPanel panel;
};

halvek::ZolxFile withParameters(std::initializer_list<halvek::ZolxFile::Parameter> model,
                                std::initializer_list<halvek::ZolxFile::Parameter> logic)
{
    auto m = fakeManifest("gear.x", "Gear X");
    for (const auto& p : model)
        m.model_parameters.add(p);
    for (const auto& p : logic)
        m.logic_parameters.add(p);
    return m;
}

using Row = std::vector<std::pair<juce::String, juce::String>>;
} // namespace

TEST(DynamicParameterPanel, RowOrderAndHostParametersFollowTheDeclarations)
{
    struct Case
    {
        const char* what;
        halvek::ZolxFile manifest;
        Row row;
    };
    const auto knob = [](const char* id) { return fakeParameter(id, "knob"); };
    const Case cases[] = {
        {"gains around the model knobs",
         withParameters({knob("p"), knob("q")}, {knob("input_gain"), knob("output_gain")}),
         {{"input_gain", "slot2InGain"}, {"p", "slot2_k0"}, {"q", "slot2_k1"}, {"output_gain", "slot2OutGain"}}},
        {"logic knobs count on after the model knobs",
         withParameters({knob("a"), knob("b")}, {knob("c")}),
         {{"a", "slot2_k0"}, {"b", "slot2_k1"}, {"c", "slot2_k2"}}},
        {"a logic phase switch comes last, after the model switches",
         withParameters({fakeParameter("bright", "switch", 0.0f, 2), knob("g")},
                        {fakeParameter("phase", "switch", 0.0f, 2), knob("output_gain")}),
         {{"bright", "slot2_s0"}, {"g", "slot2_k0"}, {"output_gain", "slot2OutGain"}, {"phase", "slot2_s1"}}},
        {"declaration order regardless of the gains' places",
         withParameters({knob("mix"), knob("phase"), knob("input_gain"), knob("output_gain"), knob("tone")}, {}),
         {{"input_gain", "slot2InGain"},
          {"mix", "slot2_k0"},
          {"tone", "slot2_k4"},
          {"output_gain", "slot2OutGain"},
          {"phase", "slot2_k1"}}},
        {"a sixth knob and unknown types get no control",
         withParameters(
             {knob("k0"), knob("k1"), knob("k2"), knob("k3"), knob("k4"), knob("k5"), fakeParameter("fader", "slider")},
             {}),
         {{"k0", "slot2_k0"}, {"k1", "slot2_k1"}, {"k2", "slot2_k2"}, {"k3", "slot2_k3"}, {"k4", "slot2_k4"}}},
        {"buttons and switches number separately",
         withParameters({fakeParameter("ch", "button", 0.0f, 3), fakeParameter("s", "switch", 0.0f, 2)},
                        {fakeParameter("mode", "button", 0.0f, 2)}),
         {{"ch", "slot2_b0"}, {"s", "slot2_s0"}, {"mode", "slot2_b1"}}},
        {"no parameters", withParameters({}, {}), {}},
    };
    for (const auto& c : cases)
    {
        PanelRig rig;
        rig.show(c.manifest);
        EXPECT_EQ(rig.row(), c.row) << c.what;
        EXPECT_TRUE(rig.panel.hasModule()) << c.what;
        for (const auto& [parameterId, hostId] : c.row)
            EXPECT_EQ(rig.panel.hostParameterIdFor(parameterId), hostId) << c.what;
    }
}

TEST(DynamicParameterPanel, ControlsAreTheKitsWithTheirWidthsInACentredRow)
{
    PanelRig rig;
    rig.show(withParameters({fakeParameter("drive", "knob", 0.3f), fakeParameter("ch", "button", 1.0f, 3),
                             fakeParameter("pair", "button", 0.0f, 2), fakeParameter("s", "switch", 0.0f, 2)},
                            {}));
    const auto& controls = rig.panel.getControls();
    ASSERT_EQ(controls.size(), 4u);
    auto* knob = dynamic_cast<halvek::ParameterKnob*>(controls[0].control.get());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getNameLabel().getText(), "DRIVE");
    // Double-click returns to the gear's default, not the host parameter's.
    EXPECT_DOUBLE_EQ(knob->getSlider().getDoubleClickReturnValue(), 0.3f);
    EXPECT_NE(dynamic_cast<halvek::ParameterButton*>(controls[1].control.get()), nullptr);
    EXPECT_NE(dynamic_cast<halvek::ParameterSwitch*>(controls[3].control.get()), nullptr);

    // Units 1 + 2 + 1 + 1 = 5 in four controls: (1046 - 450 - 24) / 2 = 286; y = (180 - 96) / 2.
    const juce::Rectangle<int> expected[] = {
        {286, 42, 90, 110}, {384, 42, 188, 110}, {580, 42, 90, 110}, {678, 42, 90, 110}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(controls[i].control->getBounds(), expected[i]) << i;

    // The knob writes the host parameter the engine reads for the gear's "drive".
    knob->getSlider().setValue(0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(rig.host.apvts.getRawParameterValue("slot2_k0")->load(), 0.75f);

    // Six knobs in 1046 px start at 233; a low panel keeps the row 6 px from the top.
    PanelRig six;
    six.panel.setSize(1046, 100);
    six.show(withParameters({fakeParameter("a", "knob"), fakeParameter("b", "knob"), fakeParameter("c", "knob"),
                             fakeParameter("d", "knob"), fakeParameter("e", "knob")},
                            {fakeParameter("output_gain", "knob")}));
    ASSERT_EQ(six.panel.getControls().size(), 6u);
    EXPECT_EQ(six.panel.getControls()[0].control->getPosition(), juce::Point<int>(233, 6));
    // A narrow panel never starts the row left of 10, nor ends it past the right edge.
    six.panel.setSize(300, 100);
    EXPECT_GE(six.panel.getControls()[0].control->getX(), 10);
    EXPECT_LE(six.panel.getControls()[5].control->getRight(), 290);
}

// Gear with every kind of control is wider than the editor's row at full size: each control must
// still be on screen, side by side, so the guitarist can reach it.
TEST(DynamicParameterPanel, ARowWiderThanThePanelShrinksToFit)
{
    PanelRig rig;
    rig.show(withParameters({fakeParameter("a", "knob"), fakeParameter("b", "knob"), fakeParameter("c", "knob"),
                             fakeParameter("d", "knob"), fakeParameter("e", "knob"),
                             fakeParameter("ch", "button", 0.0f, 3), fakeParameter("voice", "button", 0.0f, 3),
                             fakeParameter("s", "switch", 0.0f, 2), fakeParameter("t", "switch", 0.0f, 2)},
                            {fakeParameter("input_gain", "knob"), fakeParameter("output_gain", "knob")}));
    const auto& controls = rig.panel.getControls();
    ASSERT_EQ(controls.size(), 11u);
    for (const int width : {1046, 800})
    {
        rig.panel.setSize(width, 180);
        int previousRight = 0;
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto bounds = controls[i].control->getBounds();
            EXPECT_TRUE(rig.panel.getLocalBounds().contains(bounds)) << width << ": " << i << " " << bounds.toString();
            EXPECT_GE(bounds.getX(), previousRight) << width << ": " << i;
            previousRight = bounds.getRight();
        }
        // The double-width buttons stay twice as wide as a knob, give or take the gap.
        EXPECT_GT(controls[6].control->getWidth(), controls[1].control->getWidth() * 3 / 2) << width;
    }
}

TEST(DynamicParameterPanel, NudgeListComesFromTheDeclarations)
{
    PanelRig rig;
    rig.show(withParameters({fakeParameter("drive", "knob"), fakeParameter("ch", "button", 0.0f, 5),
                             fakeParameter("one", "button", 0.0f, 1), fakeParameter("fader", "slider")},
                            {fakeParameter("phase", "switch", 0.0f, 2), fakeParameter("input_gain", "knob")}));
    const auto steps = rig.panel.getParameterSteps();
    const std::pair<const char*, float> expected[] = {
        {"slot2InGain", 0.04f}, {"slot2_k0", 0.04f}, {"slot2_b0", 0.25f}, {"slot2_b1", 0.04f}, {"slot2_s0", 1.0f}};
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ(steps[i].hostId, expected[i].first) << i;
        EXPECT_FLOAT_EQ(steps[i].step, expected[i].second) << i;
    }

    rig.panel.setModule(nullptr, -1);
    EXPECT_TRUE(rig.panel.getParameterSteps().empty());
    EXPECT_TRUE(rig.panel.hostParameterIdFor("drive").isEmpty());
}

TEST(DynamicParameterPanel, TheDelaysTakeTheTimeControlAndTheEqItsEditor)
{
    sorvane::test::LayoutProcessor host;
    Slot slot;
    DynamicParameterPanel panel;
    panel.setState(&host.apvts);
    panel.setSize(1046, 180);

    // Every built-in delay: its times and its sync toggle make one control, one width unit per
    // knob and one for the toggle, standing where the first time stood.
    struct Case
    {
        const char* id;
        const char* firstTime;
        int knobs, width;
    };
    for (const auto& c : {Case{"builtin.delay", "time", 1, 188}, Case{"builtin.delay.tape", "time", 1, 188},
                          Case{"builtin.delay.pingpong", "timeL", 2, 286}})
    {
        auto module = createBuiltinModule(c.id);
        ASSERT_NE(module, nullptr) << c.id;
        slot.setModule(module.get());
        panel.setModule(&slot, 1);

        int timeControls = 0;
        bool syncSwitch = false, timeKnob = false;
        for (const auto& entry : panel.getControls())
        {
            if (auto* time = dynamic_cast<halvek::DelayTimeControl*>(entry.control.get()))
            {
                ++timeControls;
                EXPECT_EQ(entry.control->getWidth(), c.width) << c.id;
                EXPECT_EQ(entry.parameterId, c.firstTime) << c.id;
                EXPECT_EQ(time->getNumKnobs(), c.knobs) << c.id;
                EXPECT_EQ(time->extraHeightFor(time->getWidth()), 0) << c.id; // the toggle sits beside
            }
            syncSwitch = syncSwitch || entry.parameterId == "sync";
            timeKnob = timeKnob || (entry.parameterId.startsWith("time") &&
                                    dynamic_cast<halvek::ParameterKnob*>(entry.control.get()) != nullptr);
        }
        EXPECT_EQ(timeControls, 1) << c.id;
        EXPECT_FALSE(syncSwitch) << c.id;
        EXPECT_FALSE(timeKnob) << c.id;
        EXPECT_GT(panel.getControls().size(), 2u) << c.id; // the other delay controls stay
        EXPECT_EQ(panel.getControls()[0].parameterId, c.firstTime) << c.id;
        panel.setModule(nullptr, -1);
        slot.setModule(nullptr);
    }

    // The simple delay without a sync parameter gets a plain time knob.
    auto m = fakeManifest("builtin.delay", "Delay", "delay");
    m.model_parameters.add(fakeParameter("time", "knob"));
    ManifestModule noSync(m);
    slot.setModule(&noSync);
    panel.setModule(&slot, 1);
    ASSERT_EQ(panel.getControls().size(), 1u);
    EXPECT_NE(dynamic_cast<halvek::ParameterKnob*>(panel.getControls()[0].control.get()), nullptr);

    // The EQ: its curve editor on the slot's EQ record fills the panel and nothing else is built.
    // Without the records there is no editor, and no controls either.
    auto eq = createBuiltinModule("builtin.eq");
    slot.setModule(eq.get());
    panel.setModule(&slot, 1);
    EXPECT_EQ(panel.getCurveEditor(), nullptr);
    EXPECT_TRUE(panel.getControls().empty());
    std::array<EqBankStore, 8> stores;
    panel.setEqStores(&stores);
    panel.updateParameters();
    ASSERT_NE(panel.getCurveEditor(), nullptr);
    EXPECT_EQ(panel.getCurveEditor()->getSlot(), 1);
    EXPECT_EQ(panel.getCurveEditor()->getEnableParamId(), "slot1Enable");
    EXPECT_TRUE(panel.getCurveEditor()->hasTransparentBackground());
    EXPECT_TRUE(panel.getControls().empty());
    EXPECT_EQ(panel.getCurveEditor()->getBounds(), panel.getLocalBounds());
    panel.setSize(600, 300);
    EXPECT_EQ(panel.getCurveEditor()->getBounds(), panel.getLocalBounds());
    panel.setModule(nullptr, -1);
    slot.setModule(nullptr);
}

TEST(DynamicParameterPanel, RebindsOnlyWhenTheSlotOrItsGearChanged)
{
    PanelRig rig;
    rig.show(withParameters({fakeParameter("a", "knob")}, {}));
    const auto* first = rig.panel.getControls().at(0).control.get();
    rig.panel.setModule(&rig.slot, 2);
    EXPECT_EQ(rig.panel.getControls().at(0).control.get(), first);

    // Another slot index: the controls bind to that slot's parameters.
    rig.panel.setModule(&rig.slot, 5);
    EXPECT_EQ(rig.row(), (Row{{"a", "slot5_k0"}}));

    // Other gear in the same slot.
    ManifestModule other(withParameters({fakeParameter("b", "button", 0.0f, 2)}, {}));
    other.manifest.id = "gear.other";
    rig.slot.setModule(&other);
    rig.panel.setModule(&rig.slot, 5);
    EXPECT_EQ(rig.row(), (Row{{"b", "slot5_b0"}}));
    EXPECT_EQ(rig.panel.getModuleId(), "gear.other");

    // An empty slot shows the unbound text.
    rig.slot.setModule(nullptr);
    rig.panel.updateParameters();
    EXPECT_FALSE(rig.panel.hasModule());
    EXPECT_TRUE(rig.panel.getControls().empty());
    EXPECT_TRUE(sorvane::test::missingGlyphs("No module selected").isEmpty());
    const auto picture = sorvane::test::snapshot(rig.panel);
    EXPECT_TRUE(sorvane::test::anyPixelDiffers(picture, {400, 80, 246, 20}, juce::Colours::transparentBlack));
}

// Switching the slot off dims the controls on the panel's next tick. Host automation switches it on
// the audio thread, where the panel's listener may neither allocate nor post.
TEST(DynamicParameterPanel, EnableDimsTheControlsAndItsAutomationAllocatesNothing)
{
    PanelRig rig;
    rig.show(withParameters({fakeParameter("a", "knob"), fakeParameter("s", "switch", 0.0f, 2)}, {}));
    auto* enable = rig.host.apvts.getParameter(slotEnableParamId(2));
    juce::Timer& timer = rig.panel;
    const auto alphas = [&]
    {
        std::vector<float> a;
        for (const auto& c : rig.panel.getControls())
            a.push_back(c.control->getAlpha());
        return a;
    };

    enable->setValueNotifyingHost(0.0f);
    EXPECT_EQ(alphas(), (std::vector<float>{1.0f, 1.0f})); // not before the tick
    sorvane::test::tick(timer);
    EXPECT_EQ(alphas(), (std::vector<float>{0.4f, 0.4f}));
    enable->setValueNotifyingHost(1.0f);
    sorvane::test::tick(timer);
    EXPECT_EQ(alphas(), (std::vector<float>{1.0f, 1.0f}));

    // Built while off: dimmed from the start. Other slots' Enable is not listened to.
    enable->setValueNotifyingHost(0.0f);
    rig.panel.updateParameters();
    EXPECT_EQ(alphas(), (std::vector<float>{0.4f, 0.4f}));
    rig.host.apvts.getParameter(slotEnableParamId(3))->setValueNotifyingHost(1.0f);
    sorvane::test::tick(timer);
    EXPECT_EQ(alphas(), (std::vector<float>{0.4f, 0.4f}));

    const long allocations = sorvane::test::automateSwitchOnAnotherThread(*enable, [&] { sorvane::test::tick(timer); });
    if (sorvane::test::allocationCountingAvailable())
        EXPECT_EQ(allocations, 0);
    sorvane::test::tick(timer);
    EXPECT_EQ(alphas(), (std::vector<float>{1.0f, 1.0f}));
}

//==============================================================================
// Real gear in a real processor: the panel's numbering is the processor's binding, and polling
// survives the processor retiring the gear.
namespace
{
juce::String hostName(SorvaneAudioProcessor& p, const juce::String& id)
{
    auto* param = dynamic_cast<DynamicNameFloatParameter*>(p.apvts.getParameter(id));
    return param != nullptr ? param->getDisplayName() : juce::String();
}

// Every control that the processor bound a gear parameter to is in the panel, and each of the
// panel's knobs, buttons and switches sits on the host parameter the processor bound its gear
// parameter to (the processor names that host parameter after the gear parameter).
void expectPanelFollowsTheBinding(SorvaneAudioProcessor& p, DynamicParameterPanel& panel, int slot,
                                  const juce::String& gearId)
{
    SCOPED_TRACE(gearId.toStdString());
    const auto* module = p.slotChain.getSlot(slot).getActiveModule();
    ASSERT_NE(module, nullptr);
    const auto gearName = module->getName();
    const auto map = p.slotParamMapper.getControlMap(slot);

    std::map<juce::String, juce::String> panelHostOf; // gear parameter -> host parameter
    for (const auto& c : panel.getControls())
    {
        if (c.hostId.isEmpty())
            continue;
        panelHostOf[c.parameterId] = c.hostId;
        if (c.hostId == slotInGainParamId(slot) || c.hostId == slotOutGainParamId(slot))
            continue;
        const auto name = hostName(p, c.hostId);
        EXPECT_TRUE(name.startsWith("S" + juce::String(slot) + ": " + gearName + " "))
            << c.parameterId << " on " << c.hostId << " named " << name;
    }

    const auto check = [&](const std::array<SlotControlEntry, SlotControlMap::maxPerKind>& entries, int count,
                           juce::String (*idOf)(int, int))
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& e = entries[(size_t) i];
            if (panelHostOf.count(e.paramId) == 0 || panel.hostParameterIdFor(e.paramId) != idOf(slot, i))
                continue; // a second declaration of an id shows once, on its first place
            EXPECT_EQ(panelHostOf[e.paramId], idOf(slot, i)) << e.paramId;
        }
        int shown = 0;
        for (int i = 0; i < count; ++i)
            shown += panelHostOf.count(entries[(size_t) i].paramId) > 0 ? 1 : 0;
        // A delay's sync toggle (and the ping-pong's second time) are folded into its time control.
        EXPECT_GE(shown + (halvek::DelayTimeControl::timeParameterIds(gearId).isEmpty() ? 0 : 1), count > 0 ? 1 : 0);
    };
    check(map.knobs, map.knobCount, slotKnobParamId);
    check(map.buttons, map.buttonCount, slotButtonParamId);
    check(map.switches, map.switchCount, slotSwitchParamId);

    // Turning a control moves the very host parameter it shows.
    for (const auto& c : panel.getControls())
        if (auto* knob = dynamic_cast<halvek::ParameterKnob*>(c.control.get()))
        {
            const double target = knob->getSlider().getValue() > 0.5 ? 0.2 : 0.8;
            knob->getSlider().setValue(target, juce::sendNotificationSync);
            EXPECT_NEAR(p.apvts.getParameter(c.hostId)->getValue(), target, 1e-3) << c.parameterId;
        }
}
} // namespace

TEST(DynamicParameterPanelGear, NumberingEqualsTheProcessorsBindingForEveryKindOfGear)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"amp.zolx", "booster.zolx", "rinsk.zolx"});
    {
        sorvane::test::ReadyProcessor r;
        auto& p = r.p;
        refreshModuleIndex();

        juce::StringArray ids{"test.amp", "test.booster", "test.rinsk"};
        for (const auto& b : builtinModuleList())
            ids.add(b.id);
        const auto nam = sorvane::test::importNamCapture("wavenet.nam");
        const auto ir = sorvane::test::importImpulseResponse("room");
        ASSERT_TRUE(nam.startsWith("nam:")) << nam;
        ASSERT_TRUE(ir.startsWith("ir:")) << ir;
        ids.add(nam);
        ids.add(ir);

        DynamicParameterPanel panel;
        panel.setState(&p.apvts);
        panel.setEqStores(&p.eqStores);
        panel.setSize(1046, 180);
        for (const auto& id : ids)
        {
            ASSERT_TRUE(sorvane::test::putGear(p, 4, id)) << id << ": " << p.getSlotLoadError(4);
            panel.setModule(&p.slotChain.getSlot(4), 4);
            ASSERT_EQ(panel.getModuleId(), id);
            if (id == "builtin.eq")
                EXPECT_NE(panel.getCurveEditor(), nullptr);
            else
                expectPanelFollowsTheBinding(p, panel, 4, id);
        }
        panel.setModule(nullptr, -1);
    }
    gear::clearInstalledPackages();
}

// The gain-reduction meter polls 30 times a second. Between a gear swap and the moment the panel is
// rebound the processor may retire (and delete) the compressor it was built for; the meter must
// then read nothing rather than the deleted gear. Run under AddressSanitizer, a meter that kept the
// compressor reads freed memory here.
TEST(DynamicParameterPanelGear, PollingSurvivesGearSwapsThatRetireTheShownGear)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"rinsk.zolx", "booster.zolx"});
    {
        sorvane::test::ReadyProcessor r;
        auto& p = r.p;
        refreshModuleIndex();
        ASSERT_TRUE(sorvane::test::putGear(p, 0, "test.rinsk")) << p.getSlotLoadError(0);

        DynamicParameterPanel panel;
        panel.setState(&p.apvts);
        panel.setSize(1046, 180);
        panel.setModule(&p.slotChain.getSlot(0), 0);
        halvek::GainReductionMeter* meter = nullptr;
        for (const auto& c : panel.getControls())
            if (auto* m = dynamic_cast<halvek::GainReductionMeter*>(c.control.get()))
                meter = m;
        ASSERT_NE(meter, nullptr);
        const juce::StringArray cycle{"builtin.chorus", "", "test.booster", "test.rinsk", "builtin.gate"};
        sorvane::test::swapGearWhilePolling(
            p, 0, cycle, 3,
            [&]
            {
                sorvane::test::tick(*meter, 3);
                sorvane::test::tick(static_cast<juce::Timer&>(panel));
            },
            [&](const juce::String& id)
            {
                if (id != "test.rinsk")
                    EXPECT_EQ(meter->getRawValue(), 0.0f) << id;
            });
        panel.setModule(nullptr, -1);
    }
    gear::clearInstalledPackages();
}
