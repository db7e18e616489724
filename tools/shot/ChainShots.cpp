// The two chain views over a realistic chain: a noise gate, the user's NAM capture, the user's
// impulse response, the simple delay and the hall reverb, each slot loaded by the processor.
//   flow  [--select N] [--hover N] [--count N]   the signal-flow view, 966 x 350 as in Flow mode
//   rack  [--select N] [--count N]               the rack view, 966 x 550 as in Rack mode
// --count keeps the first N slots of the chain (1..8; slots past the five are empty).

#include "KitSheet.h"
#include "ShotGear.h"
#include "ShotRegistry.h"
#include "core/SorvaneAudioProcessor.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"

#include <iostream>

namespace
{
using sorvane::shot::ShotContext;

juce::StringArray realisticChain(ShotContext& context)
{
    juce::StringArray ids{"builtin.gate", sorvane::shot::importNamCapture("Plexi Crunch"),
                          sorvane::shot::importImpulseResponse("Greenback 4x12"), "builtin.delay",
                          "builtin.reverb.hall"};
    const int count = juce::jlimit(1, 8, context.option("--count", "5").getIntValue());
    while (ids.size() < count)
        ids.add({});
    ids.removeRange(count, ids.size());
    if (!sorvane::shot::loadChain(context.processor(), ids))
        std::cerr << "the chain did not finish loading\n";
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
