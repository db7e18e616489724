/*
 * Checks the translation between a slot's generic host parameters (knobs, buttons, switches and
 * two gains) and the parameters of the gear in that slot. A control map built from the gear's
 * manifest ties each generic index to a gear parameter, and forwarding, resetting and pushing all
 * reach the module through it. The fixture puts a recording module into slot 3, and each test
 * empties the record before the step it wants to judge. Changes arrive either by a direct forward
 * call or through the host parameter and its listener. The last test repeats the round trip with
 * the real built-in modules.
 */
#include "core/SlotParameterMapper.h"

#include "core/DynamicNameFloatParameter.h"
#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/BuiltinModuleList.h"
#include "support/LayoutProcessor.h"
#include "support/ManifestModule.h"

#include <gtest/gtest.h>
#include <thread>

using sorvane::test::fakeManifest;
using sorvane::test::fakeParameter;
using sorvane::test::ManifestModule;

namespace
{
// The processor's parameter layout on a bare processor, with a listener that forwards generic slot
// parameters the way the processor's listener does.
class Host : public sorvane::test::LayoutProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    Host()
    {
        for (const auto& id : listenedParamIds())
            if (id.startsWith("slot") && !id.contains("_eq_") && !id.endsWith("Module") && !id.endsWith("Enable"))
                apvts.addParameterListener(id, this);
    }
    ~Host() override
    {
        // Goes over all ids, including those that were never registered, since removing an unknown
        // listener does nothing in JUCE. It has to happen here, while the mapper the callback uses
        // still exists.
        for (const auto& id : listenedParamIds())
            apvts.removeParameterListener(id, this);
    }

    void setPlain(const juce::String& id, float plain) { mapper.setHostParameterPlain(id, plain); }
    // The id must exist in the layout: the lookup gives null for an unknown one. The value is in
    // the parameter's own range, not normalised.
    float raw(const juce::String& id) { return apvts.getRawParameterValue(id)->load(); }
    juce::String nameOf(const juce::String& id)
    {
        auto* p = dynamic_cast<DynamicNameFloatParameter*>(apvts.getParameter(id));
        // The placeholder makes a wrong id, or a parameter that cannot be renamed, fail with a
        // readable message instead of a crash.
        return p != nullptr ? p->getDisplayName() : juce::String("<missing>");
    }

    SlotChain chain;
    // Declared after the chain because it is constructed with it; members are initialised in the
    // order of declaration.
    SlotParameterMapper mapper{apvts, chain};

private:
    // Runs on the thread that changed the parameter, inside the change itself, so the tests can
    // look at the module right after setPlain.
    void parameterChanged(const juce::String& id, float v) override { mapper.forwardSlotParameter(id, v); }
};

// Seven knobs (two of them gains in the logic list), buttons with 3, 1 and no options, a switch and
// a parameter of an unknown type.
halvek::ZolxFile ampManifest()
{
    auto m = fakeManifest("amp1", "Amp");
    m.model_parameters.add(fakeParameter("gain", "knob", 0.7f));
    m.model_parameters.add(fakeParameter("chan", "button", 2.0f, 3));
    m.model_parameters.add(fakeParameter("bass", "knob", 0.2f));
    m.model_parameters.add(fakeParameter("bright", "switch", 1.0f, 2));
    // This type is none of the three mapped kinds, so it uses up no index and input_gain still
    // becomes knob 2.
    m.model_parameters.add(fakeParameter("fader", "slider"));
    m.model_parameters.add(fakeParameter("input_gain", "knob", 0.3f));
    m.model_parameters.add(fakeParameter("single", "button", 0.0f, 1));
    // Declaring the two gains here is what keeps them out of the knobs of this list; they belong
    // to the slot's In and Out gain parameters.
    m.logic_parameters.add(fakeParameter("input_gain", "knob"));
    m.logic_parameters.add(fakeParameter("mid", "knob", 0.9f));
    m.logic_parameters.add(fakeParameter("bass", "knob", 0.35f)); // a second declaration of a mapped id
    m.logic_parameters.add(fakeParameter("output_gain", "knob"));
    m.logic_parameters.add(fakeParameter("treble", "knob"));
    m.logic_parameters.add(fakeParameter("presence", "knob"));
    m.logic_parameters.add(fakeParameter("mode", "button", 1.0f, 2));
    m.logic_parameters.add(fakeParameter("Knob", "KNOB"));
    return m;
}

// Slot 3 holds the amp and its map is built before each test starts.
class SlotMapping : public testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<ManifestModule>(ampManifest());
        host.chain.getSlot(3).setModule(module.get());
        host.mapper.buildControlMap(3, &module->manifest);
        // Throws away whatever was recorded during the setup, so that each test starts with an
        // empty record.
        module->takeSets();
    }
    // The module is declared last and destroyed first, so the slot must let go of it before the
    // chain is destroyed.
    void TearDown() override { host.chain.getSlot(3).setModule(nullptr); }

    Host host;
    std::unique_ptr<ManifestModule> module;
};
} // namespace

TEST_F(SlotMapping, ControlMapTakesModelListThenLogicListWithoutGains)
{
    const auto map = host.mapper.getControlMap(3);
    ASSERT_EQ(map.knobCount, 5);
    // The model list fills indices 0 to 2 and the logic list continues at 3. The two logic gains
    // are skipped and bass appears a second time, which fills the five places; treble and presence
    // no longer fit.
    const char* knobIds[] = {"gain", "bass", "input_gain", "mid", "bass"};
    const bool knobFromModel[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(map.knobs[(size_t) i].paramId, knobIds[i]) << i;
        EXPECT_EQ(map.knobs[(size_t) i].fromModelList, knobFromModel[i]) << i;
        EXPECT_EQ(map.knobs[(size_t) i].optionCount, 0);
    }
    ASSERT_EQ(map.buttonCount, 3);
    EXPECT_EQ(map.buttons[0].paramId, "chan");
    EXPECT_EQ(map.buttons[0].optionCount, 3);
    EXPECT_EQ(map.buttons[1].paramId, "single");
    EXPECT_EQ(map.buttons[2].paramId, "mode");
    EXPECT_FALSE(map.buttons[2].fromModelList);
    ASSERT_EQ(map.switchCount, 1);
    EXPECT_EQ(map.switches[0].paramId, "bright");
    EXPECT_EQ(map.switches[0].optionCount, 2);

    // Five of a kind at most.
    auto many = fakeManifest("m", "Many");
    for (int i = 0; i < 7; ++i)
    {
        many.model_parameters.add(fakeParameter("b" + juce::String(i), "button"));
        many.logic_parameters.add(fakeParameter("s" + juce::String(i), "switch"));
    }
    host.mapper.buildControlMap(5, &many);
    const auto manyMap = host.mapper.getControlMap(5);
    EXPECT_EQ(manyMap.buttonCount, 5);
    EXPECT_EQ(manyMap.switchCount, 5);
    EXPECT_EQ(manyMap.buttons[4].paramId, "b4");
    EXPECT_EQ(manyMap.switches[4].paramId, "s4");

    // The flat list is never consulted; no manifest empties the map.
    auto flat = fakeManifest("f", "Flat");
    flat.parameters.add(fakeParameter("x", "knob"));
    host.mapper.buildControlMap(3, &flat);
    EXPECT_EQ(host.mapper.getControlMap(3).knobCount, 0);
    // The map is filled again first, because the flat manifest just emptied it and the null call
    // needs something to clear.
    host.mapper.buildControlMap(3, &module->manifest);
    host.mapper.buildControlMap(3, nullptr);
    const auto empty = host.mapper.getControlMap(3);
    EXPECT_EQ(empty.knobCount + empty.buttonCount + empty.switchCount, 0);
    // The entries are wiped too, not just the counts, so no old id stays behind in an unused
    // place.
    EXPECT_TRUE(empty.knobs[0].paramId.isEmpty());
}

TEST(SlotParameterIds, ParseTable)
{
    struct Case
    {
        const char* id;
        bool ok;
        int slot;
        char kind;
        int index;
    };
    const Case cases[] = {
        {"slot3_k4", true, 3, 'k', 4},   {"slot0InGain", true, 0, 'I', 0}, {"slot7OutGain", true, 7, 'O', 0},
        {"slot2_b12", true, 2, 'b', 12}, {"slot1_s", true, 1, 's', 0},     {"slot1_", false, 0, 0, 0},
        {"slot1_x3", true, 1, 'x', 3},   {"slot8_k0", false, 0, 0, 0},     {"slot3_eq_b0_gain", false, 0, 0, 0},
        {"slot3Module", false, 0, 0, 0}, {"slot3Enable", false, 0, 0, 0},  {"slot3", false, 0, 0, 0},
        {"slox3_k0", false, 0, 0, 0},    {"slot3k0", false, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The starting values are ones no successful parse gives, so a result that was not written
        // is noticed.
        int slot = -1, index = -1;
        juce::juce_wchar kind = 0;
        EXPECT_EQ(SlotParameterMapper::parseSlotParameterId(c.id, slot, kind, index), c.ok) << c.id;
        if (c.ok)
        {
            EXPECT_EQ(slot, c.slot) << c.id;
            EXPECT_EQ(kind, (juce::juce_wchar) c.kind) << c.id;
            EXPECT_EQ(index, c.index) << c.id;
        }
    }
}

TEST_F(SlotMapping, ForwardingRoundsButtonsThresholdsSwitchesAndDropsTheRest)
{
    struct Case
    {
        const char* id;
        float hostValue;
        const char* fullId; // nullptr: nothing may reach the module
        float sent;
    };
    // A button with n options gets the host value times n - 1, rounded: chan has 3, so 0.5 becomes
    // 1 and 1.0 becomes 2. A switch turns on from 0.5 upwards. Knobs and gains pass unchanged.
    const Case cases[] = {
        {"slot3_k0", 0.42f, "amp1_gain", 0.42f},
        {"slot3_k2", 0.1f, "amp1_input_gain", 0.1f}, // a model "input_gain" maps like any knob
        {"slot3InGain", 0.6f, "amp1_input_gain", 0.6f},
        {"slot3OutGain", 0.4f, "amp1_output_gain", 0.4f},
        {"slot3_b0", 0.5f, "amp1_chan", 1.0f},
        {"slot3_b0", 0.25f, "amp1_chan", 0.0f}, // halfway goes to the even neighbour
        {"slot3_b0", 0.75f, "amp1_chan", 2.0f}, // and here up to 2
        {"slot3_b0", 1.0f, "amp1_chan", 2.0f},
        {"slot3_b1", 0.37f, "amp1_single", 0.37f}, // one option: unchanged
        {"slot3_s0", 0.49f, "amp1_bright", 0.0f},
        {"slot3_s0", 0.5f, "amp1_bright", 1.0f},
        {"slot3_k4", 0.3f, "amp1_bass", 0.3f},
        {"slot3_b3", 0.3f, nullptr, 0.0f}, // beyond buttonCount
        {"slot3_s1", 0.9f, nullptr, 0.0f}, // beyond switchCount
        {"slot3_x0", 0.9f, nullptr, 0.0f}, // unknown kind
        {"slot3_eq_b0_gain", 3.0f, nullptr, 0.0f},
        {"slot2_k0", 0.9f, nullptr, 0.0f}, // empty slot
    };
    for (const auto& c : cases)
    {
        // Calls the mapper directly, without moving the host parameter, so the same value can be
        // sent again and unknown ids can be tried.
        host.mapper.forwardSlotParameter(c.id, c.hostValue);
        const auto sets = module->takeSets();
        if (c.fullId == nullptr)
        {
            EXPECT_TRUE(sets.empty()) << c.id;
            continue;
        }
        // Exactly one set per forward. The id sent is the manifest's id, an underscore and the
        // parameter's id.
        ASSERT_EQ(sets.size(), 1u) << c.id;
        EXPECT_EQ(sets[0].first, c.fullId) << c.id;
        EXPECT_FLOAT_EQ(sets[0].second, c.sent) << c.id << " at " << c.hostValue;
    }

    // A map with four knobs drops the fifth.
    auto four = ampManifest();
    // Without the logic list only gain, bass and input_gain are left, so index 3 is dropped
    // although it is below the limit of five.
    four.logic_parameters.clear();
    host.mapper.buildControlMap(3, &four);
    ASSERT_EQ(host.mapper.getControlMap(3).knobCount, 3);
    host.mapper.forwardSlotParameter("slot3_k3", 0.5f);
    EXPECT_TRUE(module->takeSets().empty());
}

// The editor's panels find a gear parameter's host parameter through the map; turning that host
// parameter must reach exactly that gear parameter.
TEST_F(SlotMapping, HostIdOfAGearParameterForwardsToIt)
{
    const auto map = SlotParameterMapper::makeControlMap(&module->manifest);
    struct Case
    {
        const char* parameterId;
        const char* hostId; // "" when the gear parameter has no host parameter
    };
    // The gains are matched before the knobs: input_gain is also knob 2, yet its host parameter is
    // slot3InGain. For a double id the lowest index wins, so bass gives knob 1 and not knob 4.
    const Case cases[] = {
        {"gain", "slot3_k0"},
        {"bass", "slot3_k1"}, // the first declaration of a double id
        {"input_gain", "slot3InGain"},
        {"output_gain", "slot3OutGain"},
        {"mid", "slot3_k3"},
        {"chan", "slot3_b0"},
        {"single", "slot3_b1"},
        {"mode", "slot3_b2"},
        {"bright", "slot3_s0"},
        {"treble", ""}, // a sixth knob
        {"presence", ""},
        {"fader", ""}, // no such kind
        {"Knob", ""},
        {"nothing", ""},
    };
    for (const auto& c : cases)
    {
        const auto hostId = SlotParameterMapper::hostParameterIdFor(map, 3, c.parameterId);
        EXPECT_EQ(hostId, c.hostId) << c.parameterId;
        if (hostId.isEmpty())
            continue;
        // Closes the circle: the id found from the map has to lead back to the same gear
        // parameter, or a panel would turn the wrong control.
        host.mapper.forwardSlotParameter(hostId, 1.0f);
        const auto sets = module->takeSets();
        ASSERT_EQ(sets.size(), 1u) << c.parameterId;
        EXPECT_EQ(sets[0].first, "amp1_" + juce::String(c.parameterId)) << c.parameterId;
    }

    // The slot's own map is the one the rule makes.
    const auto bound = host.mapper.getControlMap(3);
    // All places are compared, used or not, so that the stored map and a freshly made one cannot
    // drift apart in either.
    for (int i = 0; i < SlotControlMap::maxPerKind; ++i)
        EXPECT_EQ(bound.knobs[(size_t) i].paramId, map.knobs[(size_t) i].paramId) << i;

    // Slots run from 0 to 7; an index just outside gives an empty id, the same answer as for a
    // parameter without a host control.
    for (int slot : {-1, 8})
        EXPECT_TRUE(SlotParameterMapper::hostParameterIdFor(map, slot, "gain").isEmpty()) << slot;
    EXPECT_TRUE(
        SlotParameterMapper::hostParameterIdFor(SlotParameterMapper::makeControlMap(nullptr), 3, "gain").isEmpty());
}

TEST_F(SlotMapping, RenamesFollowTheGear)
{
    // A mapped control is named after slot, gear and the parameter in capitals; places beyond the
    // map show dashes. The two gains keep a fixed name whatever gear is loaded.
    host.mapper.renameSlotParameters(3, &module->manifest);
    EXPECT_EQ(host.nameOf("slot3_k0"), "S3: Amp GAIN");
    EXPECT_EQ(host.nameOf("slot3_k3"), "S3: Amp MID");
    EXPECT_EQ(host.nameOf("slot3_b2"), "S3: Amp MODE");
    EXPECT_EQ(host.nameOf("slot3_b3"), "S3: ---");
    EXPECT_EQ(host.nameOf("slot3_s0"), "S3: Amp BRIGHT");
    EXPECT_EQ(host.nameOf("slot3_s1"), "S3: ---");
    EXPECT_EQ(host.nameOf("slot3InGain"), "S3: In Gain");

    host.mapper.buildControlMap(3, nullptr);
    host.mapper.renameSlotParameters(3, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(host.nameOf(slotKnobParamId(3, i)), "S3: ---");
        EXPECT_EQ(host.nameOf(slotButtonParamId(3, i)), "S3: ---");
        EXPECT_EQ(host.nameOf(slotSwitchParamId(3, i)), "S3: ---");
    }
    EXPECT_EQ(host.nameOf("slot3InGain"), "S3: In Gain");
    EXPECT_EQ(host.nameOf("slot3OutGain"), "S3: Out Gain");
    // The host sees the new name through the parameter's own name query.
    EXPECT_EQ(host.apvts.getParameter("slot3_k0")->getName(100), "S3: ---");
}

TEST_F(SlotMapping, ResetSetsGearDefaultsAndForwardsThem)
{
    // Moves the controls away from the values the reset should give, because a listener is only
    // called when a value really changes.
    for (int i = 0; i < 5; ++i)
    {
        host.setPlain(slotKnobParamId(3, i), 0.11f);
        host.setPlain(slotButtonParamId(3, i), 0.9f);
        host.setPlain(slotSwitchParamId(3, i), 1.0f);
    }
    host.setPlain("slot3_eq_b0_gain", 6.0f);
    host.setPlain("slot3InGain", 0.8f);
    // Drops the sets caused by the moves above, so those read later come from the reset.
    module->takeSets();

    host.mapper.resetSlotControls(3, &module->manifest);
    // A logic declaration of the same id replaces the model default ("bass", and "input_gain" at 0.5).
    const float knobs[] = {0.7f, 0.35f, 0.5f, 0.9f, 0.35f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(host.raw(slotKnobParamId(3, i)), knobs[i], 0.006f) << i;
    EXPECT_FLOAT_EQ(host.raw("slot3_b0"), 1.0f); // default 2 lands on the upper bound
    EXPECT_FLOAT_EQ(host.raw("slot3_b1"), 0.0f);
    EXPECT_FLOAT_EQ(host.raw("slot3_b2"), 0.0f); // declared in the logic list: 0 whatever its default
    EXPECT_FLOAT_EQ(host.raw("slot3_b3"), 0.0f);
    // The gear's switch goes to 0 as well, although its manifest default is 1.
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(host.raw(slotSwitchParamId(3, i)), 0.0f);
    EXPECT_FLOAT_EQ(host.raw("slot3_eq_b0_gain"), 0.0f);
    EXPECT_FLOAT_EQ(host.raw("slot3InGain"), 0.8f); // gains are not reset

    // Each changed value reached the module through the listener while the reset ran.
    EXPECT_NEAR(module->lastSet("amp1_gain"), 0.7f, 0.006f);
    // The host parameter stands at 1.0, and with three options that is forwarded as 1.0 * 2.
    EXPECT_FLOAT_EQ(module->lastSet("amp1_chan"), 2.0f);
    EXPECT_FLOAT_EQ(module->lastSet("amp1_bright"), 0.0f);

    // Without gear: knobs 0.5, buttons and switches 0.
    host.mapper.resetSlotControls(3, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(host.raw(slotKnobParamId(3, i)), 0.5f, 0.006f);
        EXPECT_FLOAT_EQ(host.raw(slotButtonParamId(3, i)), 0.0f);
    }
}

TEST_F(SlotMapping, PushSendsGainsAndMappedControls)
{
    host.setPlain("slot3InGain", 0.25f);
    host.setPlain("slot3_k1", 0.75f);
    host.setPlain("slot3_s0", 1.0f);
    // Each setPlain above was already forwarded by the listener, so the record is emptied to leave
    // only what the push sends.
    module->takeSets();

    host.mapper.pushSlotParameters(3);
    const auto sets = module->takeSets();
    // In, Out, five knobs, three buttons, one switch.
    ASSERT_EQ(sets.size(), 11u);
    // The order is fixed: the gains at 0 and 1, then knobs from 2, buttons from 7 and the switch
    // at 10. That puts bass, knob 1, at 3.
    EXPECT_EQ(sets[0].first, "amp1_input_gain");
    EXPECT_FLOAT_EQ(sets[0].second, 0.25f);
    EXPECT_EQ(sets[1].first, "amp1_output_gain");
    EXPECT_EQ(sets[3].first, "amp1_bass");
    EXPECT_FLOAT_EQ(sets[3].second, 0.75f);
    EXPECT_EQ(sets[10].first, "amp1_bright");
    EXPECT_FLOAT_EQ(sets[10].second, 1.0f);

    // With the slot empty the push has no receiver; the map alone must not make it send anything.
    host.chain.getSlot(3).setModule(nullptr);
    host.mapper.pushSlotParameters(3);
    EXPECT_TRUE(module->takeSets().empty());
}

TEST_F(SlotMapping, AForwardThatMeetsAHeldSlotIsDeliveredOnRelease)
{
    {
        // Holds the slot on this thread for the length of the inner scope, as a change of gear
        // would.
        const SlotParameterMapper::SlotGuard guard(host.mapper, 3);
        // The change comes from a second thread, like host automation, and goes through the
        // listener into the mapper while the slot is held.
        std::thread automation([this] { host.setPlain("slot3_k0", 0.9f); });
        // If the forward waited for the guard, this join would never return, since the guard is
        // only released after it.
        automation.join(); // it must not have waited for the guard
        EXPECT_TRUE(module->takeSets().empty());
    }
    // The held-back value must have arrived by the time the guard is gone; no further call or
    // change of the parameter is needed to deliver it.
    EXPECT_NEAR(module->lastSet("amp1_gain"), 0.9f, 1e-6f);
}

TEST(SlotMappingBuiltins, EveryBuiltinMapsRenamesAndReceivesItsKnobs)
{
    // One host serves all built-ins in turn, so each round also shows that the map and names of
    // the previous gear are fully replaced.
    Host host;
    for (const auto& info : builtinModuleList())
    {
        auto module = createBuiltinModule(info.id);
        if (module == nullptr)
            continue; // the cabinet blend comes with the gear packages
        const auto* manifest = module->getManifest();
        ASSERT_NE(manifest, nullptr) << info.id;

        // Counted from the model list alone, so the comparison below also fails if a built-in's
        // logic list adds a control the map has room for.
        int knobs = 0, buttons = 0, switches = 0;
        for (const auto& p : manifest->model_parameters)
        {
            knobs += p.type == "knob" ? 1 : 0;
            buttons += p.type == "button" ? 1 : 0;
            switches += p.type == "switch" ? 1 : 0;
        }
        host.chain.getSlot(0).setModule(module.get());
        // The map has to be built before the reset, because the listener needs it to turn the
        // reset values into sets on the module.
        host.mapper.buildControlMap(0, manifest);
        host.mapper.resetSlotControls(0, manifest);
        host.mapper.renameSlotParameters(0, manifest);

        const auto map = host.mapper.getControlMap(0);
        EXPECT_EQ(map.knobCount, std::min(knobs, 5)) << info.id;
        EXPECT_EQ(map.buttonCount, std::min(buttons, 5)) << info.id;
        EXPECT_EQ(map.switchCount, std::min(switches, 5)) << info.id;
        if (map.knobCount > 0)
        {
            EXPECT_EQ(host.nameOf("slot0_k0"), "S0: " + info.name + " " + map.knobs[0].name) << info.id;
            // The reset left knob 0 at the gear's default, and a host change reaches the module.
            int index = -1;
            // The module is read by its position in the model list, while the map knows only the
            // id, so the position is searched; the first match ends the loop.
            for (int i = 0; i < manifest->model_parameters.size() && index < 0; ++i)
                if (manifest->model_parameters[i].id == map.knobs[0].paramId)
                    index = i;
            ASSERT_GE(index, 0);
            EXPECT_NEAR(module->getParameter(index), manifest->model_parameters[index].default_value, 0.006f)
                << info.id;
            // Picks a value on the other side of the middle, so the host parameter is sure to
            // change and the listener to be called: from 0.7 it goes to 0.07, from 0.2 to 0.93.
            const float moved = host.raw("slot0_k0") < 0.5f ? 0.93f : 0.07f;
            host.setPlain("slot0_k0", moved);
            EXPECT_NEAR(module->getParameter(index), moved, 1e-6f) << info.id;
        }
        // The module is destroyed at the end of this round, so the slot must not keep its pointer.
        host.chain.getSlot(0).setModule(nullptr);
    }
}
