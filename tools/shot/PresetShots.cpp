// The preset bar over the factory library, as the editor places it on the top bar, and the bar
// with each of its drop-downs open while the preset has an unsaved change.
//   presetbar
//   presetbar-banks, presetbar-songs, presetbar-presets   [--hover N] (the row under the pointer)
//   presetbar-notsaved   [--loading] (the bubble of a refused save)

#include "ShotRegistry.h"
#include "core/SorvaneAudioProcessor.h"
#include "ui/panels/PresetBar.h"
#include "ui/panels/PresetDropdownPopup.h"
#include "ui/shell/OverlayHost.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/TopBar.h"

namespace
{
using sorvane::shot::ShotContext;

constexpr int windowWidth = 1066, barWidth = 706, barHeight = 50;

// The window's top as the editor builds it: its zoom layer (the host of the drop-down's list), the
// top bar and the preset bar on it, over the processor's library with its current preset loaded.
class PresetScene : public juce::Component
{
public:
    PresetScene(ShotContext& context, int height) : manager(context.processor().presetManager)
    {
        setComponentID(halvek::zoomLayerId);
        setSize(windowWidth, height);
        manager.loadPreset(manager.currentPresetId());
        addAndMakeVisible(top);
        top.setBounds(0, 0, windowWidth, barHeight);
        bar = std::make_unique<halvek::PresetBar>(manager);
        addAndMakeVisible(*bar);
        bar->setBounds(0, 0, barWidth, barHeight);
        bar->timerCallback();
    }

    ~PresetScene() override
    {
        for (auto* d : {&bar->bankDropdown, &bar->songDropdown, &bar->presetDropdown})
            d->closePopup();
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff14161a)); }

    // Moves one knob of the first slot away from the preset, as a turn of it does.
    void editKnob(SorvaneAudioProcessor& processor)
    {
        if (auto* knob = processor.apvts.getParameter("slot0_k0"))
            knob->setValueNotifyingHost(knob->getValue() > 0.5f ? 0.2f : 0.8f);
        bar->timerCallback();
    }

    // A plain click on the drop-down's header, which opens its list.
    static void open(halvek::PresetDropdown& dropdown)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at{20.0f, 17.0f};
        const juce::MouseEvent press(
            juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY, &dropdown, &dropdown, now, at, now, 1, false);
        dropdown.mouseDown(press);
    }

    PresetManager& manager;
    halvek::TopBar top;
    std::unique_ptr<halvek::PresetBar> bar;
};

std::unique_ptr<juce::Component> openDropdown(ShotContext& context, int level, int height)
{
    auto scene = std::make_unique<PresetScene>(context, height);
    scene->editKnob(context.processor());
    auto& bar = *scene->bar;
    auto& dropdown = level == 0 ? bar.bankDropdown : level == 1 ? bar.songDropdown : bar.presetDropdown;
    PresetScene::open(dropdown);
    if (auto* popup = dropdown.getPopup())
    {
        // The pointer over one row shows its drag handle and delete icon.
        if (auto* row = popup->getRow(context.option("--hover", "1").getIntValue()))
        {
            row->hovered = true;
            row->hoverZone = halvek::ItemRow::deleteZone;
        }
    }
    return scene;
}

// A save the bar refuses, with its bubble: confirmed after the song changed under the overwrite
// question, or (--loading) asked for while a song change's preset has not loaded yet.
std::unique_ptr<juce::Component> refusedSave(ShotContext& context)
{
    auto scene = std::make_unique<PresetScene>(context, 120);
    auto& manager = scene->manager;
    const auto otherSong = manager.getSongIds(manager.currentBankId())[1];
    if (context.hasFlag("--loading"))
        manager.selectSong(otherSong);
    scene->bar->saveButton.onClick();
    if (!context.hasFlag("--loading"))
        manager.selectSong(otherSong);
    for (auto* child : scene->getChildren())
        if (auto* card = dynamic_cast<halvek::SorvaneModal*>(child))
            card->getConfirmButton().triggerClick();
    // As the window does on a song change.
    scene->bar->refreshSongs();
    scene->bar->refreshPresets();
    scene->bar->timerCallback();
    return scene;
}

const sorvane::shot::RegisterPanel notSaved{"presetbar-notsaved",
                                            "the preset bar telling that a save was refused (--loading)",
                                            [](ShotContext& c) { return refusedSave(c); }};
const sorvane::shot::RegisterPanel presetbar{"presetbar", "the preset bar over the factory library on the top bar",
                                             [](ShotContext& c)
                                             { return std::make_unique<PresetScene>(c, barHeight); }};
const sorvane::shot::RegisterPanel banks{"presetbar-banks",
                                         "the preset bar with its bank list open and an unsaved change (--hover N)",
                                         [](ShotContext& c) { return openDropdown(c, 0, 140); }};
const sorvane::shot::RegisterPanel songs{"presetbar-songs",
                                         "the preset bar with its song list open and an unsaved change (--hover N)",
                                         [](ShotContext& c) { return openDropdown(c, 1, 200); }};
const sorvane::shot::RegisterPanel presets{"presetbar-presets",
                                           "the preset bar with its preset list open and an unsaved change (--hover N)",
                                           [](ShotContext& c) { return openDropdown(c, 2, 230); }};
} // namespace
