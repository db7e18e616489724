#pragma once

#include "modules/ModuleRegistry.h"
#include "ui/panels/SkinEditorOverlay.h"
#include "ui/shell/EditorCommandTarget.h"
#include "ui/shell/ThemeScope.h"
#include "ui/shell/ZoomLayer.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

class SorvaneAudioProcessor;

namespace halvek
{
class AbToggle;
class AboutPanel;
class BackgroundImageComponent;
class ConfigPanel;
class DetailPanel;
class EditorKeyHandler;
class EditorMidiDispatcher;
class GainMeterStrip;
class LiveView;
class LoadingOverlay;
class MetronomePanel;
class MidiSettingsOverlay;
class PresetBar;
class RackView;
class SegmentedControl;
class SignalFlowView;
class SlotBlock;
class TopBar;
class TunerBpmChip;
class TunerPanel;
class ViewModeToggle;
} // namespace halvek

// The plug-in's window: a 1066 x 600 design inside a zoom layer that one factor (1 to 2) scales.
// It owns every panel, shows the chain in one of three views (Flow, Rack, Live) with the slot
// detail area below, the top strip, the IN and OUT strips and the full-window overlays, and wires
// the panels to each other and to the processor.
//
// Threads: message thread only. The window never listens to host parameters (a host may change
// them on its audio thread); its 20 Hz timer reads what it shows from the processor instead, and it
// never keeps a module pointer beyond one call.
//
// Several windows may be open at once, on one processor or on several: the processor's notice
// callbacks reach every open window of it, and the last one to close empties them.
class SorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer,
                                    public juce::ChangeListener,
                                    public juce::FocusChangeListener,
                                    public halvek::EditorCommandTarget
{
public:
    enum ViewMode
    {
        Flow = 0,
        Rack = 1,
        Live = 2
    };

    static constexpr int designWidth = 1066;
    static constexpr int designHeight = 600;

    explicit SorvaneAudioProcessorEditor(SorvaneAudioProcessor& p);
    ~SorvaneAudioProcessorEditor() override;

    //==============================================================================
    // Zoom and views.
    void setZoom(bool persist, double newZoom) override;
    double getZoom() const override { return zoom; }
    // The window size of a zoom: the design times the zoom, rounded half to even.
    static juce::Rectangle<int> windowBoundsFor(double zoom);
    // The zoom the window takes when `wanted` is asked for on a screen whose usable area is
    // `usableArea`, with `chrome` (the frame and bars of the windows around the editor) added to
    // the editor's size: `wanted` when that window fits, else the largest zoom step below it that
    // fits, and 1.0 when none does.
    static double largestZoomThatFits(double wanted, juce::Rectangle<int> usableArea, juce::Point<int> chrome);
    // The same for the screen the window is on (the main screen before it shows); `wanted` as it
    // is when no screen is known.
    double zoomThatFitsScreen(double wanted) const;
    // Which of 100 %, 125 %, 150 % and 200 % the window offers when `largestFit` is the largest zoom
    // that fits its screen: those up to it, and always 100 %. The zoom menu and the settings' "UI
    // Scale" both follow it.
    static std::array<bool, 4> zoomStepsOffered(double largestFit);
    // The zoom menu (items 1..4: 100 %, 125 %, 150 %, 200 %, the current one ticked, those not
    // offered disabled) and what a chosen item does; showZoomMenu opens the one with the other
    // asynchronously, at the pointer, drawn at the window's zoom.
    static juce::PopupMenu buildZoomMenu(double zoom, double largestFit = 2.0);
    void handleZoomMenuResult(int itemId);
    void showZoomMenu();
    void showZoomMenu(juce::Point<int> screenPosition);

    void setViewMode(int mode, bool persist) override;
    int getViewMode() const override { return viewMode; }
    void layoutContent();

    //==============================================================================
    // Chain.
    void openModuleSelector(int slot);
    void moveSlot(int from, int to);
    bool isDetailExpanded() const noexcept { return detailExpanded; }
    bool isLiveDetailShown() const noexcept { return liveDetailShown; }
    // The gear selector's choice of entry `listIndex` of the ordered gear list for `slot`. A gear
    // whose stable index the slot's Module parameter cannot hold is refused with a notice.
    void chooseGear(int slot, int listIndex);
    // Copies a chosen file into the user's gear folders, refreshes the catalogue and indices and
    // refills the open selector with the file marked. Returns the new module id, empty when the
    // file could not be imported (the chooser's caller tells the user).
    juce::String importUserGearFile(const juce::File& file, int category);
    void launchUserGearImport(int category);

    //==============================================================================
    // Top strip, overlays and notices.
    void refreshLiveView() override;
    void toggleMetronomePanel();
    void toggleTuner() override;
    void maybeShowFirstRunNotice() override;
    void showResamplingNotice(double hostRate, double engineRate);
    void showRebufferingNotice(int hostBlockSize, int latencySamples, double latencyMs);
    // Brings the IN and OUT faders, the quality switch and the A/B switch in line with the
    // processor, which the host, a preset load, A/B and MIDI change behind the window's back.
    void followHostParameters();

    //==============================================================================
    // What the timer's dispatch and the keyboard ask of the window.
    void selectSlot(int slot) override;
    void insertSlot(int gapIndex, bool openSelector) override;
    void removeSlot(int slot) override;
    std::vector<::DynamicParameterPanel::ParameterStep> getParameterSteps() const override;
    bool isTunerShown() const override;
    void showTunerPitch(bool found, float frequencyHz) override;
    void showTempo(double bpm, bool editable, bool metronomeOn) override;
    void showLoading(bool loading) override;
    void showWarning(const juce::String& title, const juce::String& message,
                     std::function<void()> onClose = {}) override;
    void refreshBanks() override;
    void refreshSongs() override;
    void refreshPresets() override;
    void attemptSavePreset() override;
    bool handleMidiLearn(const juce::MidiMessage& message) override;
    void showMidiMonitorText(const juce::String& text) override;

    static constexpr const char* firstRunTitle = "Before you start";
    static constexpr const char* firstRunMessage = "Please read and confirm the following:";
    static juce::StringArray firstRunItems();

    //==============================================================================
    // Parts, for the tests and the picture tool.
    juce::Component& getZoomLayer() noexcept { return zoomLayer; }
    halvek::TopBar& getTopBar() { return *topBar; }
    halvek::SignalFlowView& getFlowView() { return *flowView; }
    halvek::LiveView& getLiveView() { return *liveView; }
    halvek::ViewModeToggle& getViewModeToggle() { return *viewModeToggle; }
    halvek::GainMeterStrip& getInputMeter() { return *inputMeter; }
    halvek::GainMeterStrip& getOutputMeter() { return *outputMeter; }
    halvek::TunerBpmChip& getTempoChip() { return *tempoChip; }
    halvek::TunerPanel& getTunerPanel() { return *tunerPanel; }
    halvek::AbToggle& getAbToggle() { return *abToggle; }
    halvek::MetronomePanel& getMetronomePanel() { return *metronomePanel; }
    halvek::SegmentedControl& getQualityControl() { return *qualityControl; }
    juce::DrawableButton& getSettingsButton() { return *settingsButton; }
    halvek::LoadingOverlay& getLoadingOverlay() { return *loadingOverlay; }
    juce::Component& getBackgroundImage();
    juce::Component& getPresetBarArea();
    halvek::PresetBar& getPresetBar() { return *presetBar; }
    juce::Component& getRackArea();
    halvek::RackView& getRackView() { return *rackView; }
    juce::Component& getDetailArea();
    halvek::DetailPanel& getDetailPanel() { return *detailPanel; }
    halvek::EditorMidiDispatcher& getMidiDispatcher() { return *midiDispatcher; }
    halvek::EditorKeyHandler& getKeyHandler() { return *keyHandler; }
    juce::Component& getConfigArea();
    juce::Component& getAboutArea();
    juce::Component& getSkinEditorArea();
    juce::Component& getMidiOverlayArea();
    halvek::ConfigPanel& getConfigPanel() { return *configPanel; }
    halvek::AboutPanel& getAboutPanel() { return *aboutPanel; }
    halvek::SkinEditorOverlay& getSkinEditor() { return *skinEditor; }
    halvek::MidiSettingsOverlay& getMidiOverlay() { return *midiOverlay; }
    // The skin editor's targets: every catalogued gear with an id, in the editor's category order.
    static std::vector<halvek::SkinEditorOverlay::GearEntry> skinGearTargets();
    juce::TooltipWindow* getTooltipWindow() { return tooltipWindow.get(); }
    juce::Component* getFirstRunCard() { return firstRunCard.getComponent(); }

    //==============================================================================
    // The full-window panel the user sees in front (settings, MIDI setup, skin editor, About,
    // tuner), or null. While one is up, the keys belong to it: nothing hidden behind it acts.
    juce::Component* getPanelInFront() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void globalFocusChanged(juce::Component* focusedComponent) override;

    static constexpr juce::uint32 backgroundColour = 0xff14161a;

private:
    void installProcessorCallbacks();
    void releaseProcessorCallbacks();
    void handleSelectionChanged(halvek::SlotBlock* block);
    void slideDetailIn();
    float plainValue(const juce::String& id) const;
    void setPlainValue(const juce::String& id, float plain);
    void showOverlay(juce::Component& overlay);
    // The settings panel and the full-window panels it leads to.
    std::array<juce::Component*, 4> panelOverlays() const;
    // Shows the zoom in use, and the scales offered, in the settings panel's "UI Scale".
    void showZoomInSettings();
    // A window of our own (the standalone's, or a test's) that a zoom made run past the screen's
    // usable area is moved back onto it; a host's window is the host's to place.
    void keepWindowOnScreen();

    // First member: the theme outlives every child component of the window.
    sorvane::theme::ThemeScope theme{*this};

    double zoom = 1.0;
    halvek::ZoomLayer zoomLayer;
    SorvaneAudioProcessor& processor;
    // Looked up once: the window's tick follows them 20 times a second.
    std::atomic<float>* const inputGainValue;
    std::atomic<float>* const outputGainValue;
    juce::RangedAudioParameter* const qualityParameter;

    std::unique_ptr<halvek::TopBar> topBar;
    std::unique_ptr<halvek::PresetBar> presetBar;
    std::unique_ptr<halvek::SignalFlowView> flowView;
    std::unique_ptr<halvek::RackView> rackView;
    std::unique_ptr<halvek::ViewModeToggle> viewModeToggle;
    std::unique_ptr<halvek::LiveView> liveView;
    std::unique_ptr<halvek::DetailPanel> detailPanel;
    std::unique_ptr<halvek::GainMeterStrip> inputMeter, outputMeter;
    std::unique_ptr<halvek::TunerBpmChip> tempoChip;
    std::unique_ptr<halvek::TunerPanel> tunerPanel;
    std::unique_ptr<halvek::AbToggle> abToggle;
    std::unique_ptr<halvek::MetronomePanel> metronomePanel;
    std::unique_ptr<halvek::ConfigPanel> configPanel;
    std::unique_ptr<halvek::AboutPanel> aboutPanel;
    std::unique_ptr<halvek::BackgroundImageComponent> backgroundImage;
    std::unique_ptr<halvek::SkinEditorOverlay> skinEditor;
    std::unique_ptr<halvek::MidiSettingsOverlay> midiOverlay;
    std::unique_ptr<halvek::SegmentedControl> qualityControl;
    std::unique_ptr<juce::DrawableButton> settingsButton;
    std::unique_ptr<juce::Drawable> settingsIcon, settingsIconHover;
    std::unique_ptr<halvek::LoadingOverlay> loadingOverlay;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<halvek::EditorMidiDispatcher> midiDispatcher;
    std::unique_ptr<halvek::EditorKeyHandler> keyHandler;

    bool firstRunShown = false;
    juce::Component::SafePointer<juce::Component> firstRunCard;
    bool detailExpanded = false;
    int viewMode = Live;
    bool liveDetailShown = false;
    // The window the zoom was last fitted to: a new one (the editor shown, or moved into another
    // host window) may sit on a smaller screen.
    juce::ComponentPeer* fittedPeer = nullptr;

    // What the faders and the quality switch showed at the last look, so that only a change moves them.
    float shownInputGain = 0.0f, shownOutputGain = 0.0f;
    int shownQuality = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneAudioProcessorEditor)
};
