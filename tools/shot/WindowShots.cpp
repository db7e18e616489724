// The whole editor window as the processor's createEditor makes it, in a chosen state:
//   window [--view flow|rack|live] [--select N] [--selector N] [--tuner [HZ]] [--metronome]
//          [--first-run] [--notice resampling|rebuffering|rate|gear] [--settings]
//          [--nam NAME] [--preset-name NAME]
// --nam puts the user's NAM capture NAME into the first slot of the loaded preset, --preset-name
// renames that preset (as users name presets after their captures). The window is laid out at
// zoom 1; the tool's --zoom draws it larger.

#include "ShotGear.h"
#include "ShotRegistry.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/UiPrefs.h"
#include "ui/chain/GearChoice.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"
#include "ui/shell/EditorMidiDispatcher.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include <cmath>

namespace
{
using sorvane::shot::ShotContext;

int viewFromName(const juce::String& name)
{
    if (name == "flow")
        return SorvaneAudioProcessorEditor::Flow;
    if (name == "rack")
        return SorvaneAudioProcessorEditor::Rack;
    return SorvaneAudioProcessorEditor::Live;
}

// A sine at `hz` into the processor's tuner ring, as the audio thread feeds it while the tuner is open.
void feedTuner(SorvaneAudioProcessor& p, double hz)
{
    p.hostSampleRate = 48000.0;
    std::vector<float> block(1024);
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < 1024; ++i)
            block[(size_t) i] =
                0.5f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * (double) (b * 1024 + i) / 48000.0);
        p.pitchDetector.push(block.data(), 1024);
    }
}

std::unique_ptr<juce::Component> makeWindow(ShotContext& context)
{
    auto& p = context.processor();
    const bool firstRun = context.hasFlag("--first-run");
    UiPrefs::instance().eulaAckVersion = firstRun ? 0 : 1;

    auto* made = p.createEditor();
    std::unique_ptr<juce::Component> owned(made);
    auto* editor = dynamic_cast<SorvaneAudioProcessorEditor*>(made);
    if (editor == nullptr)
        return owned;

    editor->setZoom(false, 1.0);
    if (context.hasFlag("--view"))
        editor->setViewMode(viewFromName(context.option("--view")), false);
    // The factory library loads in the background; the picture shows it loaded. A load queues its
    // jobs a moment after it starts, so the engine is let settle twice; the views then follow the
    // chain as their polls would.
    const auto settle = [&p]
    {
        for (int i = 0; i < 400 && !(p.loader.isIdle() && p.engineReady.load()); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    };
    settle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    settle();
    if (const auto nam = context.option("--nam"); nam.isNotEmpty())
    {
        const int index = ModuleIndexRegistry::getInstance().indexForId(sorvane::shot::importNamCapture(nam));
        if (auto* module = p.apvts.getParameter(slotModuleParamId(0)); module != nullptr && index > 0)
            module->setValueNotifyingHost(module->convertTo0to1((float) index));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        settle();
    }
    if (const auto name = context.option("--preset-name"); name.isNotEmpty())
    {
        auto& presets = p.presetManager;
        presets.renamePreset(presets.currentBankId(), presets.currentSongId(), presets.currentPresetId(), name);
    }
    editor->getFlowView().applyPendingCountChange();
    editor->getRackView().applyPendingCountChange();
    for (int i = 0; i < editor->getFlowView().getNumBlocks(); ++i)
        editor->getFlowView().getBlock(i)->timerCallback();
    editor->getRackView().rebuildAll();
    editor->timerCallback();

    if (context.hasFlag("--select"))
        editor->getFlowView().selectSlot(context.option("--select").getIntValue());
    if (context.hasFlag("--selector"))
    {
        const int slot = context.option("--selector").getIntValue();
        editor->getFlowView().selectSlot(slot);
        editor->openModuleSelector(slot);
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
    }
    if (context.hasFlag("--tuner"))
    {
        const auto hz = context.option("--tuner", "110");
        feedTuner(p, hz.startsWith("--") ? 110.0 : hz.getDoubleValue());
        editor->toggleTuner();
        editor->timerCallback();
    }
    if (context.hasFlag("--metronome"))
        editor->toggleMetronomePanel();
    if (context.hasFlag("--settings"))
        editor->getSettingsButton().onClick(); // as a click does, without waiting for its message

    const auto notice = context.option("--notice");
    if (notice == "resampling")
        editor->showResamplingNotice(44100.0, 48000.0);
    else if (notice == "rebuffering")
        editor->showRebufferingNotice(100, 156, 3.25);
    else if (notice == "rate")
    {
        p.setRateAndBufferSizeDetails(22050.0, 512);
        editor->getMidiDispatcher().maybeShowUnsupportedSRPopup();
    }
    else if (notice == "gear")
    {
        halvek::GearChoice refused;
        refused.outcome = halvek::GearChoice::Outcome::IndexTooHigh;
        refused.gearId = "nam:Plexi Lead";
        refused.gearName = "Plexi Lead";
        refused.stableIndex = 131;
        halvek::showGearChoiceNotice(editor, refused);
    }
    if (firstRun)
        editor->maybeShowFirstRunNotice();
    return owned;
}

const sorvane::shot::RegisterPanel window{"window", "the editor window", makeWindow};
} // namespace
