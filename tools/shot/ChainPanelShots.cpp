// The slot detail area as the editor shows it below the flow view, on real gear loaded by the
// processor, and the gear selector that takes that area over.
//   detail    [--gear builtin|package|nam|eq|ID] [--sync on|off]  a slot's header and controls, 1066 x 200
//             (--sync sets a delay's tempo sync)
//   selector  [--category NAME]                   the gear selector on one tab, 1066 x 330
// The catalogue holds the generated test gear packages (an amp with its parameter model, a
// booster, a compressor and a cab), a NAM capture and an impulse response of the user's.

#include "ShotEq.h"
#include "ShotGear.h"
#include "ShotRegistry.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/Folders.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/GearChoice.h"
#include "ui/chain/SlotBlock.h"

#include <iostream>

namespace
{
using sorvane::shot::ShotContext;

constexpr int shownSlot = 0;
constexpr const char* packageAmpId = "test.amp";

// Generates the test gear packages and installs a few into the system gear folder, before the
// processor first scans it.
void installTestPackages()
{
    const auto out = juce::File::createTempFile("sorvane-shot-packages");
    juce::ChildProcess script;
    const juce::StringArray command{
        "/usr/bin/python3",
        juce::File(SORVANE_TEST_FIXTURES_DIR).getChildFile("make_gear_packages.py").getFullPathName(),
        out.getFullPathName()};
    if (!script.start(command) || !script.waitForProcessToFinish(120000) || script.getExitCode() != 0)
    {
        std::cerr << "the test gear packages could not be generated\n";
        return;
    }
    const auto system = halvek::folders::systemModelsFolder();
    system.createDirectory();
    for (const auto* name : {"amp.zolx", "booster.zolx", "rinsk.zolx", "koskar.zolx"})
        out.getChildFile("packages").getChildFile(name).copyDirectoryTo(system.getChildFile(name));
    out.deleteRecursively();

    // The generated amp has no description; a real package's would share the header line.
    const auto manifestFile = system.getChildFile("amp.zolx").getChildFile("manifest.json");
    auto manifest = juce::JSON::parse(manifestFile);
    if (auto* module = manifest["module"].getDynamicObject())
    {
        module->setProperty("description", "Two channels on one network; its parameter model turns the knobs "
                                           "into the network's conditioning.");
        manifestFile.replaceWithText(juce::JSON::toString(manifest));
    }
}

// The gear above in the catalogue; the ids of the user's capture and impulse response.
struct ShotCatalogue
{
    explicit ShotCatalogue(ShotContext& context)
    {
        installTestPackages();
        context.processor(); // scans the packages
        namId = sorvane::shot::importNamCapture("Plexi Crunch");
        irId = sorvane::shot::importImpulseResponse("Greenback 4x12");
    }

    juce::String namId, irId;
};

juce::String gearFor(const juce::String& choice, const ShotCatalogue& catalogue)
{
    if (choice == "builtin")
        return "builtin.delay";
    if (choice == "package")
        return packageAmpId;
    if (choice == "nam")
        return catalogue.namId;
    if (choice == "eq")
        return "builtin.eq";
    return choice;
}

// The detail area with slot 1 of the processor selected, as in the Flow view.
class DetailScene : public juce::Component
{
public:
    explicit DetailScene(ShotContext& context)
        : catalogue(context), processor(context.processor()),
          block(&processor.slotChain.getSlot(shownSlot), shownSlot, &processor.apvts, slotEnableParamId(shownSlot)),
          panel(&processor.apvts)
    {
        const auto id = gearFor(context.option("--gear", "builtin"), catalogue);
        const auto* module = sorvane::shot::loadChain(processor, {id})
                                 ? processor.slotChain.getSlot(shownSlot).getActiveModule()
                                 : nullptr;
        loaded = id.isNotEmpty() && module != nullptr && module->getModuleId() == id;
        if (!loaded)
            std::cerr << "the gear \"" << id << "\" did not load\n";
        if (id == "builtin.eq")
            sorvane::shot::shapeEqBands(processor, shownSlot);
        if (const auto sync = context.option("--sync");
            sync.isNotEmpty() && loaded &&
            !sorvane::shot::setGearParameter(processor, shownSlot, "sync", sync == "on" ? 1.0f : 0.0f))
            std::cerr << "the gear has no sync switch\n";
        panel.setEqStores(&processor.eqStores);
        addAndMakeVisible(panel);
        setSize(1066, 200);
        panel.showSlot(&block);
    }

    void resized() override { panel.setBounds(getLocalBounds()); }

    bool loaded = false;

private:
    ShotCatalogue catalogue;
    SorvaneAudioProcessor& processor;
    halvek::SlotBlock block;
    halvek::DetailPanel panel;
};

int categoryNamed(const juce::String& name)
{
    for (int c = 0; c <= 10; ++c)
        if (halvek::categoryDisplayName(c).equalsIgnoreCase(name))
            return c;
    return name.containsOnly("0123456789") && name.isNotEmpty() ? name.getIntValue() : 0;
}

// The selector opened over the detail area at its expanded height, on one category's tab, with
// the first gear of that tab as the slot's current one.
class SelectorScene : public juce::Component
{
public:
    explicit SelectorScene(ShotContext& context) : catalogue(context), panel(&context.processor().apvts)
    {
        const int category = categoryNamed(context.option("--category", "booster"));
        const auto list = halvek::buildOrderedGearList();
        int current = -1;
        for (size_t i = 0; i < list.size() && current < 0; ++i)
            if (list[i].type == category)
                current = (int) i;
        addAndMakeVisible(panel);
        setSize(1066, 330);
        panel.showModuleSelector(nullptr, list, current);
        panel.getSelector().selectCategory(category);
    }

    void resized() override { panel.setBounds(getLocalBounds()); }

private:
    ShotCatalogue catalogue;
    halvek::DetailPanel panel;
};

const sorvane::shot::RegisterPanel detail{
    "detail", "the slot detail area below the flow view (--gear builtin|package|nam|eq or a gear id; default builtin)",
    [](ShotContext& context) -> std::unique_ptr<juce::Component>
    {
        auto scene = std::make_unique<DetailScene>(context);
        return scene->loaded ? std::move(scene) : nullptr;
    }};

const sorvane::shot::RegisterPanel selector{
    "selector", "the gear selector on one tab (--category booster|amp|...|nam|ir; default booster)",
    [](ShotContext& context) -> std::unique_ptr<juce::Component> { return std::make_unique<SelectorScene>(context); }};
} // namespace
