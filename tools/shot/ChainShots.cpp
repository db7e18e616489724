// The two chain views over a realistic chain: a noise gate, the user's NAM capture, the user's
// impulse response, the simple delay and the hall reverb, each slot loaded by the processor.
//   flow  [--select N] [--hover N] [--count N] [--chain IDS] [--nam NAME]   the signal-flow view, 966 x 350
//   rack  [--select N] [--count N] [--chain IDS] [--nam NAME]               the rack view, 966 x 550
// --count keeps the first N slots of the chain (1..8; slots past the five are empty). --chain puts
// other gear in: comma-separated gear ids, "nam" and "ir" for the user's capture and impulse
// response, "builtins:A-B" for the built-in gear A to B of the built-in list (0-based); --nam names
// the capture (default "Plexi Crunch"); --sync on|off sets every delay's tempo sync.

#include "KitSheet.h"
#include "ShotGear.h"
#include "ShotRegistry.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/BuiltinModuleList.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"

#include <iostream>

namespace
{
using sorvane::shot::ShotContext;

juce::StringArray realisticChain(ShotContext& context)
{
    const auto nam = context.option("--nam", "Plexi Crunch");
    juce::StringArray ids;
    const auto chain = juce::StringArray::fromTokens(
        context.option("--chain", "builtin.gate,nam,ir,builtin.delay,builtin.reverb.hall"), ",", "");
    for (const auto& token : chain)
    {
        if (token == "nam")
            ids.add(sorvane::shot::importNamCapture(nam));
        else if (token == "ir")
            ids.add(sorvane::shot::importImpulseResponse("Greenback 4x12"));
        else if (token.startsWith("builtins:"))
        {
            const auto& list = builtinModuleList();
            const auto range = token.fromFirstOccurrenceOf(":", false, false);
            const int last =
                juce::jmin((int) list.size() - 1, range.fromFirstOccurrenceOf("-", false, false).getIntValue());
            for (int i = juce::jmax(0, range.upToFirstOccurrenceOf("-", false, false).getIntValue()); i <= last; ++i)
                ids.add(list[(size_t) i].id);
        }
        else
            ids.add(token);
    }
    const int count = juce::jlimit(1, 8, context.option("--count", juce::String(ids.size())).getIntValue());
    while (ids.size() < count)
        ids.add({});
    ids.removeRange(count, ids.size());
    if (!sorvane::shot::loadChain(context.processor(), ids))
        std::cerr << "the chain did not finish loading\n";
    // --sync on|off: the tempo sync of every delay in the chain.
    if (const auto sync = context.option("--sync"); sync.isNotEmpty())
        for (int slot = 0; slot < ids.size(); ++slot)
            sorvane::shot::setGearParameter(context.processor(), slot, "sync", sync == "on" ? 1.0f : 0.0f);
    return ids;
}

class FlowScene : public juce::Component
{
public:
    explicit FlowScene(ShotContext& context)
    {
        realisticChain(context);
        auto& p = context.processor();
        view = std::make_unique<halvek::SignalFlowView>(&p.slotChain, &p.apvts);
        addAndMakeVisible(*view);
        setSize(966, 350);
        view->setBounds(getLocalBounds());
        for (int i = 0; i < view->getNumBlocks(); ++i)
            view->getBlock(i)->timerCallback();
        view->selectSlot(context.option("--select", "1").getIntValue());
        if (auto* hovered = view->getBlock(context.option("--hover", "-1").getIntValue()))
        {
            hovered->getPowerButton().setVisible(true);
            hovered->getCloseButton().setVisible(true);
        }
    }

    std::unique_ptr<halvek::SignalFlowView> view;
};

class RackScene : public sorvane::shot::KitBackdrop
{
public:
    explicit RackScene(ShotContext& context)
    {
        realisticChain(context);
        auto& p = context.processor();
        view = std::make_unique<halvek::RackView>(&p.slotChain, &p.apvts, &p.eqStores);
        addAndMakeVisible(*view);
        setSize(966, 550);
        view->setBounds(getLocalBounds());
        view->rebuildAll();
        view->setSelectedColumn(context.option("--select", "1").getIntValue());
    }

    std::unique_ptr<halvek::RackView> view;
};

const sorvane::shot::RegisterPanel flow{"flow", "the signal-flow view of a gate, NAM, IR, delay and hall chain",
                                        [](ShotContext& context) { return std::make_unique<FlowScene>(context); }};
const sorvane::shot::RegisterPanel rack{"rack", "the rack view of the same chain",
                                        [](ShotContext& context) { return std::make_unique<RackScene>(context); }};
} // namespace
