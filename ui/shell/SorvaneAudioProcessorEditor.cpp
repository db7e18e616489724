/*
 * Builds the plug-in's window as one fixed-size layout inside zoomLayer, which is scaled as a
 * whole. The constructor creates the views and panels and wires their callbacks, so a user's
 * action goes from a child through a lambda to the processor, its parameters or another child.
 * Changes the other way arrive through a 20 Hz timer, or through processor callbacks fanned out
 * over a process-wide list of open editors. Work that must wait for the current event is posted
 * with a SafePointer, as the window may be gone by then.
 */
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include "BinaryData.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/UserModuleFiles.h"
#include "storage/AppSettings.h"
#include "storage/SkinManager.h"
#include "storage/UiPrefs.h"
#include "ui/chain/ChainEditing.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/GearChoice.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"
#include "ui/panels/AboutPanel.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/panels/MidiSettingsOverlay.h"
#include "ui/panels/PresetBar.h"
#include "ui/panels/SkinEditorOverlay.h"
#include "ui/shell/AbToggle.h"
#include "ui/shell/BackgroundImageComponent.h"
#include "ui/shell/EditorKeyHandler.h"
#include "ui/shell/EditorMidiDispatcher.h"
#include "ui/shell/GainMeterStrip.h"
#include "ui/shell/LiveView.h"
#include "ui/shell/LoadingOverlay.h"
#include "ui/shell/MetronomePanel.h"
#include "ui/shell/OverlayHost.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/TunerBpmChip.h"
#include "ui/shell/TunerPanel.h"
#include "ui/shell/ViewModeToggle.h"

#include <cmath>

namespace
{
// Kept in ascending order, because largestZoomThatFits walks it backwards to find the largest step
// that fits. The settings panel's scale index and the zoom menu both count on exactly four
// entries.
constexpr double zoomSteps[] = {1.0, 1.25, 1.5, 2.0};
constexpr int detailHeightExpanded = 330;
constexpr int detailHeightFlow = 200;
constexpr int detailHeightLive = 210;
constexpr int stripWidth = 50;
constexpr int topHeight = 50;
constexpr int slideInMs = 280;

// The open windows of every processor of the process, so that a processor's notices reach each of
// its windows, whichever was opened last, and stop only when its last window closes.
std::vector<SorvaneAudioProcessorEditor*>& openEditors()
{
    // There is no lock around this list, so it may be used from one thread only, the message
    // thread on which windows open and close.
    static std::vector<SorvaneAudioProcessorEditor*> editors;
    return editors;
}

template <typename Fn> void forEachEditorOf(const SorvaneAudioProcessor* processor, Fn&& fn)
{
    // A copy: a handler may open a card or close a window.
    const auto editors = openEditors();
    for (auto* editor : editors)
        if (editor->getAudioProcessor() == (const juce::AudioProcessor*) processor)
            if (std::find(openEditors().begin(), openEditors().end(), editor) != openEditors().end())
                fn(*editor);
}

juce::String withoutDecimals(double value)
{
    // A rate of 44100.0 becomes "44100", where a juce::String made from the double would carry
    // decimals into the notice.
    return juce::String(juce::roundToInt(value));
}
} // namespace

//==============================================================================
// Construction and destruction.

SorvaneAudioProcessorEditor::SorvaneAudioProcessorEditor(SorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p), inputGainValue(p.apvts.getRawParameterValue("inputGain")),
      outputGainValue(p.apvts.getRawParameterValue("outputGain")), qualityParameter(p.apvts.getParameter("qualityMode"))
{
    auto& settings = AppSettings::instance();
    zoom = settings.getUiZoom();
    if (auto* props = settings.getUserSettings())
    {
        // The first window ever opened starts in the Live view with the sample skin. Both keys are
        // looked at before either is written: a write reads the file back first.
        const bool hasView = props->containsKey("viewMode");
        const bool hasSkin = props->containsKey("currentSkinName");
        if (!hasView)
            settings.setViewMode(Live);
        if (!hasSkin)
            settings.setCurrentSkinName("Sample Skin");
    }
    // Comes after the first-run defaults are stored above, so the skin name written there already
    // counts for this window.
    halvek::SkinManager::getInstance().applySavedSkin();
    halvek::SkinManager::getInstance().addChangeListener(this);

    backgroundImage = std::make_unique<halvek::BackgroundImageComponent>();
    addAndMakeVisible(*backgroundImage);
    topBar = std::make_unique<halvek::TopBar>();
    addAndMakeVisible(*topBar);

    presetBar = std::make_unique<halvek::PresetBar>(processor.presetManager);
    presetBar->onBankChosen = [this](unsigned bank) { processor.onBankChanged(bank); };
    presetBar->onSongChosen = [this](unsigned song) { processor.onSongChanged(song, 0); };
    addAndMakeVisible(*presetBar);

    flowView = std::make_unique<halvek::SignalFlowView>(&processor.slotChain, &processor.apvts);
    // Clicks in the rack and the window's own selectSlot go to the flow view as well, and this
    // callback then spreads its selection to the processor, the detail panel and the rack. A new
    // way to select a slot should go through the flow view too, or these fall out of step.
    flowView->onSelectionChanged = [this](halvek::SlotBlock* block) { handleSelectionChanged(block); };
    flowView->onOpenSelector = [this](halvek::SlotBlock* block)
    {
        if (block != nullptr)
            openModuleSelector(block->getSlotIndex());
    };
    flowView->onReorder = [this](int from, int to) { moveSlot(from, to); };
    addAndMakeVisible(*flowView);

    detailPanel = std::make_unique<halvek::DetailPanel>(&processor.apvts);
    detailPanel->setEqStores(&processor.eqStores);
    detailPanel->onSelectorClosed = [this]
    {
        if (!detailExpanded)
            return;
        // The flag is cleared before the layout because layoutContent takes the panel's height
        // from it. A slide still running is cancelled first, as it would go on moving the panel
        // towards its expanded place; the false leaves the panel where it is instead of jumping to
        // the slide's end.
        detailExpanded = false;
        juce::Desktop::getInstance().getAnimator().cancelAnimation(detailPanel.get(), false);
        layoutContent();
    };
    detailPanel->onModuleChosen = [this](int slot, int listIndex) { chooseGear(slot, listIndex); };
    detailPanel->onAddUserModule = [this](Category category) { launchUserGearImport((int) category); };
    addAndMakeVisible(*detailPanel);

    // A stored mode outside 0..2 is pulled into range. It is assigned directly because setViewMode
    // works on the rack and the toggle, which do not exist yet.
    viewMode = juce::jlimit(0, 2, settings.getViewMode());

    rackView = std::make_unique<halvek::RackView>(&processor.slotChain, &processor.apvts, &processor.eqStores);
    rackView->onSelect = [this](int slot) { flowView->selectSlot(slot); };
    rackView->onOpenSelector = [this](int slot) { openModuleSelector(slot); };
    rackView->onRemove = [this](int slot) { removeSlot(slot); };
    rackView->onInsert = [this](int gap) { insertSlot(gap, true); };
    rackView->onReorder = [this](int from, int to) { moveSlot(from, to); };
    // Added hidden: layoutContent decides from viewMode whether the rack or the flow view is
    // shown.
    addChildComponent(*rackView);

    viewModeToggle = std::make_unique<halvek::ViewModeToggle>();
    viewModeToggle->setMode(viewMode);
    viewModeToggle->onChange = [this](int mode) { setViewMode(mode, true); };
    addAndMakeVisible(*viewModeToggle);

    liveView = std::make_unique<halvek::LiveView>();
    // A click here goes back one step at a time: it first closes an open gear selector, and only a
    // further click deselects the slot, which takes its detail away.
    liveView->onClick = [this]
    {
        if (viewMode != Live)
            return;
        if (detailExpanded)
            detailPanel->closeModuleSelector();
        else if (liveDetailShown)
            flowView->selectSlot(-1);
    };
    addChildComponent(*liveView);

    // The strips' level sources read atomics only; a level older than 300 ms means no audio runs.
    auto levelOf = [this](std::atomic<float>& level)
    {
        // Capturing level by reference binds to the processor's atomic and not to levelOf's own
        // parameter, so the source stays valid after levelOf has returned.
        return [this, &level]
        {
            const auto age = juce::Time::getMillisecondCounter() - processor.lastBlockTime.load();
            return age < 300 ? level.load() : 0.0f;
        };
    };
    inputMeter = std::make_unique<halvek::GainMeterStrip>("IN", true);
    inputMeter->setGain(plainValue("inputGain"));
    inputMeter->setLevelSource(levelOf(processor.inputLevel));
    inputMeter->onGainChanged = [this](float dB) { setPlainValue("inputGain", dB); };
    addAndMakeVisible(*inputMeter);
    outputMeter = std::make_unique<halvek::GainMeterStrip>("OUT", false);
    outputMeter->setGain(plainValue("outputGain"));
    outputMeter->setLevelSource(levelOf(processor.outputLevel));
    outputMeter->onGainChanged = [this](float dB) { setPlainValue("outputGain", dB); };
    addAndMakeVisible(*outputMeter);
    // Primed with the gains just given to the strips, so followHostParameters leaves them alone
    // until a gain really moves.
    shownInputGain = plainValue("inputGain");
    shownOutputGain = plainValue("outputGain");

    configPanel = std::make_unique<halvek::ConfigPanel>();
    configPanel->setLoadMode((int) plainValue("loadMode"));
    showZoomInSettings();
    configPanel->onLoadModeChanged = [this](int mode) { setPlainValue("loadMode", (float) mode); };
    configPanel->onUiScaleChanged = [this](int index)
    {
        // The index goes straight into zoomSteps, so anything outside its four entries is dropped.
        if (index >= 0 && index <= 3)
            setZoom(true, zoomSteps[index]);
    };
    configPanel->onShowAbout = [this]
    {
        // The settings are hidden rather than left beneath, so only one of these panels is open at
        // a time.
        configPanel->setVisible(false);
        showOverlay(*aboutPanel);
    };
    configPanel->onScanCustomGears = [] { return halvek::ZolxModuleRegistry::getInstance().rescanUserGear(); };
    addChildComponent(*configPanel);

    aboutPanel = std::make_unique<halvek::AboutPanel>(processor.wrapperType);
    addChildComponent(*aboutPanel);

    skinEditor = std::make_unique<halvek::SkinEditorOverlay>();
    skinEditor->onClose = [this]
    {
        skinEditor->setVisible(false);
        // JUCE expects a component to be on screen when it asks for the keyboard. With the overlay
        // hidden, the focus returns to the window so that its shortcuts work again.
        if (isShowing())
            grabKeyboardFocus();
        repaint();
    };
    addChildComponent(*skinEditor);
    configPanel->onCustomizeSkin = [this]
    {
        skinEditor->setGearTargets(skinGearTargets());
        configPanel->setVisible(false);
        skinEditor->reloadSkins();
        showOverlay(*skinEditor);
    };

    midiOverlay = std::make_unique<halvek::MidiSettingsOverlay>();
    midiOverlay->setMidiManager(processor.standaloneMidiManager.get());
    midiOverlay->onDone = [this]
    {
        // Leads back to the settings, the panel this overlay was opened from.
        midiOverlay->setVisible(false);
        configPanel->setVisible(true);
        configPanel->toFront(true);
    };
    addChildComponent(*midiOverlay);
    configPanel->onMidiSetup = [this]
    {
        configPanel->setVisible(false);
        midiOverlay->refresh();
        showOverlay(*midiOverlay);
    };

    qualityControl = std::make_unique<halvek::SegmentedControl>();
    qualityControl->setOptions({"LITE", "PRO"});
    // shownQuality is not touched here. The timer reads the parameter back, so if it settles on
    // another value than the clicked one, the control is corrected on the next tick.
    qualityControl->onChange = [this](int index)
    {
        if (qualityParameter != nullptr)
            qualityParameter->setValueNotifyingHost(index == 1 ? 1.0f : 0.0f);
    };
    // The factor stays just under 2 so that a full 1.0 gives 1 and not 2. A value of 0.5 gives
    // 0.995 and so index 0, while 0.51 gives 1.01 and so index 1. followHostParameters must use
    // the same formula, or it would see a change where there is none.
    if (qualityParameter != nullptr)
        shownQuality = (int) (qualityParameter->getValue() * 1.99f);
    // Without a quality parameter shownQuality keeps its starting value, and a negative one falls
    // back to the first segment.
    qualityControl->setSelectedIndex(juce::jmax(0, shownQuality), false);
    addAndMakeVisible(*qualityControl);

    settingsIcon = juce::Drawable::createFromImageData(BinaryData::gear_svg, BinaryData::gear_svgSize);
    if (settingsIcon != nullptr)
    {
        // The colour is replaced in a copy, so the normal icon keeps its own.
        settingsIconHover = settingsIcon->createCopy();
        settingsIconHover->replaceColour(juce::Colour(0xffaaaaaa), juce::Colour(0xffd0d0d0));
    }
    settingsButton = std::make_unique<juce::DrawableButton>("Settings", juce::DrawableButton::ImageFitted);
    settingsButton->setImages(settingsIcon.get(), settingsIconHover.get(), settingsIconHover.get());
    settingsButton->setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    settingsButton->setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    settingsButton->setTooltip("Settings");
    settingsButton->onClick = [this]
    {
        const bool show = !configPanel->isVisible();
        if (show)
            showZoomInSettings(); // the window may have moved to another screen since
        configPanel->setVisible(show);
        if (show)
            configPanel->toFront(true);
    };
    addAndMakeVisible(*settingsButton);

    tempoChip = std::make_unique<halvek::TunerBpmChip>();
    tempoChip->onTunerClick = [this] { toggleTuner(); };
    tempoChip->onMetronomeClick = [this] { toggleMetronomePanel(); };
    tempoChip->onBpmChanged = [this](double bpm)
    {
        // The processor takes the tempo first and the dispatcher then refreshes the chip. The
        // dispatcher is created further down in this constructor, which works because the lambda
        // reads the member only when the chip is used.
        processor.setManualBpm(bpm);
        midiDispatcher->refreshTempoChip();
    };
    addAndMakeVisible(*tempoChip);

    abToggle = std::make_unique<halvek::AbToggle>();
    abToggle->setSide(processor.abSide);
    abToggle->onChange = [this](int)
    {
        // The side the toggle passes is ignored: the processor switches and its own abSide is
        // shown afterwards, so the control cannot drift away from it.
        processor.toggleAbCompare();
        abToggle->setSide(processor.abSide);
    };
    addAndMakeVisible(*abToggle);

    tunerPanel = std::make_unique<halvek::TunerPanel>();
    tunerPanel->onMuteChanged = [this](bool mute)
    {
        // The processor keeps tuner use per window, with this as the key. A mute changed while the
        // panel is hidden is not reported here; toggleTuner passes it on at the next opening.
        if (tunerPanel->isVisible())
            processor.tunerUsers.set(this, true, mute);
    };
    tunerPanel->onClose = [this]
    {
        // toggleTuner flips the state, so without this check closing a hidden tuner would open it.
        if (tunerPanel->isVisible())
            toggleTuner();
    };
    addChildComponent(*tunerPanel);

    metronomePanel = std::make_unique<halvek::MetronomePanel>();
    metronomePanel->onRunningChanged = [this](bool on)
    {
        processor.setMetronomeEnabled(on);
        tempoChip->setMetronomeOn(on);
    };
    metronomePanel->onTimeSignatureChanged = [this](int beats, int unit)
    { processor.setMetronomeTimeSignature(beats, unit); };
    metronomePanel->onVolumeChanged = [this](float volume)
    { processor.metronomeVolume = juce::jlimit(0.0f, 1.0f, volume); };
    metronomePanel->onDismiss = [this] { metronomePanel->setVisible(false); };
    addChildComponent(*metronomePanel);

    loadingOverlay = std::make_unique<halvek::LoadingOverlay>();
    addChildComponent(*loadingOverlay);
    // The window may open while the engine is still loading; showLoading changes the overlay's
    // state later.
    if (!processor.engineReady.load())
        loadingOverlay->setLoading(true);

    // Everything lives in the zoom layer, in creation order, so the background stays lowest.
    {
        // Collected into a list first, since removing children while walking getChildren would
        // shift the rest and skip some. Only what was added to the editor above this point is
        // moved: a component created later must be put into zoomLayer directly, as the tooltip
        // window is, or it is not scaled.
        juce::Array<juce::Component*> children;
        for (auto* child : getChildren())
            children.add(child);
        for (auto* child : children)
        {
            const bool visible = child->isVisible();
            removeChildComponent(child);
            zoomLayer.addChildComponent(child);
            child->setVisible(visible);
        }
    }
    addAndMakeVisible(zoomLayer);
    // The slot's detail lies over the chain views (the rack's columns, the Live view's names) and
    // under every panel and pop-up, whatever the layout does later.
    detailPanel->toBehind(configPanel.get());
    // Inside the zoom layer, so that tips scale with the window like everything else.
    tooltipWindow = std::make_unique<juce::TooltipWindow>(&zoomLayer, 600);

    midiDispatcher = std::make_unique<halvek::EditorMidiDispatcher>(processor, *this);
    keyHandler = std::make_unique<halvek::EditorKeyHandler>(processor, *this);
    midiDispatcher->refreshTempoChip();

    // The window joins the list only now, when its children and the dispatcher exist, because a
    // notice raised for the processor from here on reaches this window and uses them.
    openEditors().push_back(this);
    installProcessorCallbacks();

    // This gives the window its first size, and resized then lays out every child, so all of them
    // must exist by now. It is not persisted: if this screen forces a smaller zoom, the stored one
    // is kept for a larger screen.
    setZoom(false, zoom);

    // The selection outlives the window in the processor and is brought back once the constructor
    // has returned. The slot is copied now, since selectedSlot may be overwritten before the
    // message runs.
    if (processor.selectedSlot >= 0)
        juce::MessageManager::callAsync(
            [safe = SafePointer<SorvaneAudioProcessorEditor>(this), slot = processor.selectedSlot]
            {
                if (safe != nullptr)
                    safe->flowView->selectSlot(slot);
            });

    setWantsKeyboardFocus(true);
    // During construction the window is not on screen yet and cannot take the keyboard, so the
    // request is posted and checked again when it runs.
    juce::MessageManager::callAsync(
        [safe = SafePointer<SorvaneAudioProcessorEditor>(this)]
        {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });

    juce::Desktop::getInstance().addFocusChangeListener(this);
    // Started last, because every tick uses the dispatcher and the controls created above.
    startTimerHz(20);
}

SorvaneAudioProcessorEditor::~SorvaneAudioProcessorEditor()
{
    // Whatever could still call into this window is disconnected before its children go: the timer
    // first, then the focus and skin listeners and the processor's callbacks.
    stopTimer();
    // Only this window's own tuner goes: another window of the processor may still show its own.
    processor.tunerUsers.release(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    halvek::SkinManager::getInstance().removeChangeListener(this);
    releaseProcessorCallbacks();
    // The pointer reads null once the card has closed itself, so the card is deleted here only
    // while it still exists.
    if (auto* card = firstRunCard.getComponent())
        delete card;
    firstRunCard = nullptr;
    juce::Desktop::getInstance().getAnimator().cancelAnimation(detailPanel.get(), false);

    // The children go in reverse declaration order, the loading overlay first and the top bar last.
}

// The lambdas capture the processor and not this window. The window that installed them last may
// close before another one of the same processor, and the lambdas then stay in place and must not
// refer to the closed one.
void SorvaneAudioProcessorEditor::installProcessorCallbacks()
{
    // Every window installs the same dispatchers; they reach each open window of the processor.
    auto* owner = &processor;
    processor.onUnsupportedSampleRate = [owner](double)
    {
        forEachEditorOf(owner,
                        [](SorvaneAudioProcessorEditor& e)
                        {
                            if (e.midiDispatcher != nullptr)
                                e.midiDispatcher->maybeShowUnsupportedSRPopup();
                        });
    };
    processor.onResamplingActive = [owner](double hostRate, double engineRate)
    { forEachEditorOf(owner, [=](SorvaneAudioProcessorEditor& e) { e.showResamplingNotice(hostRate, engineRate); }); };
    processor.onRebufferingActive = [owner](int block, int samples, double ms)
    { forEachEditorOf(owner, [=](SorvaneAudioProcessorEditor& e) { e.showRebufferingNotice(block, samples, ms); }); };
    processor.onSlotModuleLoaded = [owner](int slot)
    {
        forEachEditorOf(owner,
                        [slot](SorvaneAudioProcessorEditor& e)
                        {
                            // After the current event, when the slot's new gear is in place.
                            juce::MessageManager::callAsync(
                                [safe = SafePointer<SorvaneAudioProcessorEditor>(&e), slot]
                                {
                                    if (safe != nullptr)
                                        safe->detailPanel->refreshSlot(slot);
                                });
                        });
    };
    processor.onAbReset = [owner]
    { forEachEditorOf(owner, [](SorvaneAudioProcessorEditor& e) { e.abToggle->setSide(e.processor.abSide); }); };
}

void SorvaneAudioProcessorEditor::releaseProcessorCallbacks()
{
    auto& editors = openEditors();
    // The window takes itself out first, so that the search below finds only other windows of the
    // same processor.
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
    for (auto* other : editors)
        if (&other->processor == &processor)
            return; // the dispatchers keep serving the windows still open
    processor.onSlotModuleLoaded = nullptr;
    processor.onAbReset = nullptr;
    processor.onUnsupportedSampleRate = nullptr;
    processor.onRebufferingActive = nullptr;
    processor.onResamplingActive = nullptr;
}

//==============================================================================
// Zoom and layout.

juce::Rectangle<int> SorvaneAudioProcessorEditor::windowBoundsFor(double z)
{
    z = juce::jlimit(1.0, 2.0, z);
    // The design height of 600 becomes 750 at a zoom of 1.25 and 1200 at 2.0. setZoom compares the
    // window's size with this result, so every size must come from here.
    return {0, 0, (int) std::nearbyint(designWidth * z), (int) std::nearbyint(designHeight * z)};
}

double SorvaneAudioProcessorEditor::largestZoomThatFits(double wanted, juce::Rectangle<int> usableArea,
                                                        juce::Point<int> chrome)
{
    wanted = juce::jlimit(1.0, 2.0, wanted);
    const auto fits = [&](double z)
    {
        const auto size = windowBoundsFor(z);
        return size.getWidth() + chrome.x <= usableArea.getWidth() &&
               size.getHeight() + chrome.y <= usableArea.getHeight();
    };
    // The wanted zoom is tried as it is, so a stored value between the steps is kept where it
    // fits. Otherwise the steps below it are tried from the largest down: with 1.5 wanted, a
    // usable height of 800 and no chrome, 900 is too tall and 1.25 with its 750 is taken, provided
    // the width fits as well.
    if (fits(wanted))
        return wanted;
    for (auto it = std::rbegin(zoomSteps); it != std::rend(zoomSteps); ++it)
        if (*it < wanted && fits(*it))
            return *it;
    // Returned even when it does not fit either, as there is no smaller zoom to fall back on.
    return 1.0;
}

double SorvaneAudioProcessorEditor::zoomThatFitsScreen(double wanted) const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    juce::Point<int> chrome;
    // An editor without a parent is its own top-level component, so top is not null even before
    // the window is shown.
    auto* top = getTopLevelComponent();
    if (top->isOnDesktop())
    {
        display = displays.getDisplayForRect(top->getScreenBounds());
        // The title bar and notice strip of the standalone's window, or whatever a host puts
        // around its own; a window not yet sized to the editor counts as none.
        const auto editorArea = top->getLocalArea(this, getLocalBounds());
        // A window 40 pixels taller than the editor inside it gives chrome.y = 40. One that is
        // still smaller than the editor would give a negative value, which the jmax turns into 0.
        chrome = {juce::jmax(0, top->getWidth() - editorArea.getWidth()),
                  juce::jmax(0, top->getHeight() - editorArea.getHeight())};
        if (auto* peer = top->getPeer())
        {
            // A frame the window manager has not told of yet counts as none.
            const auto framed = peer->getFrameSizeIfPresent();
            const auto frame = framed ? *framed : juce::BorderSize<int>{};
            // The native frame lies outside the component's own bounds, so the difference taken
            // above does not contain it and it is added here.
            chrome += {frame.getLeftAndRight(), frame.getTopAndBottom()};
        }
    }
    else
        display = displays.getPrimaryDisplay(); // where a new window opens
    if (display == nullptr)
        return wanted; // no screen at all (a test without a display)
    return largestZoomThatFits(wanted, display->userArea, chrome);
}

void SorvaneAudioProcessorEditor::setZoom(bool persist, double newZoom)
{
    // A window larger than the screen hides its controls beyond the edge, out of reach.
    zoom = zoomThatFitsScreen(juce::jlimit(1.0, 2.0, newZoom));
    // What is stored is the zoom in effect after the screen's limit, which may be smaller than the
    // one asked for.
    if (persist)
        AppSettings::instance().setUiZoom(zoom);
    showZoomInSettings();
    const auto size = windowBoundsFor(zoom);
    // setSize does nothing when the size is unchanged, so resized is called by hand to apply the
    // transform and the layout.
    if (getWidth() == size.getWidth() && getHeight() == size.getHeight())
        resized();
    else
        setSize(size.getWidth(), size.getHeight());
    keepWindowOnScreen();
}

void SorvaneAudioProcessorEditor::keepWindowOnScreen()
{
    // In the plug-in formats the host places the window around the editor, so only the
    // standalone's window and one without a known wrapper are moved.
    const auto wrapper = processor.wrapperType;
    if (wrapper != juce::AudioProcessor::wrapperType_Standalone &&
        wrapper != juce::AudioProcessor::wrapperType_Undefined)
        return;
    auto* top = getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr || !top->isOnDesktop())
        return;
    // The window grows from its top-left corner: the frame around it must stay in the usable area
    // of the screen it is on (the menu bars and panels left out), its top-left corner first.
    const auto framed = peer->getFrameSizeIfPresent();
    const auto frame = framed ? *framed : juce::BorderSize<int>{};
    const auto outer = frame.addedTo(top->getScreenBounds());
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(outer);
    if (display == nullptr)
        return;
    const auto area = display->userArea;
    auto moved = outer;
    // The jmin pulls the right edge inside and the jmax then has the last word, so the left edge
    // wins when the frame is wider than the area. A frame 1000 wide at x = 600 on an area from 0
    // to 1440 moves to 440. The next line does the same for the height.
    moved.setX(juce::jmax(area.getX(), juce::jmin(outer.getX(), area.getRight() - outer.getWidth())));
    moved.setY(juce::jmax(area.getY(), juce::jmin(outer.getY(), area.getBottom() - outer.getHeight())));
    // The distance is applied rather than the position: moved describes the outer frame, while
    // setTopLeftPosition places the component inside it.
    if (moved.getPosition() != outer.getPosition())
        top->setTopLeftPosition(top->getPosition() + (moved.getPosition() - outer.getPosition()));
}

std::array<bool, 4> SorvaneAudioProcessorEditor::zoomStepsOffered(double largestFit)
{
    std::array<bool, 4> offered{};
    // The first step is offered even on a screen too small for it, matching the fallback of
    // largestZoomThatFits. With a largest fit of 1.5 the first three are offered and 200% is not;
    // the small margin absorbs rounding.
    for (int i = 0; i < 4; ++i)
        offered[(size_t) i] = i == 0 || zoomSteps[i] <= largestFit + 0.001;
    return offered;
}

juce::PopupMenu SorvaneAudioProcessorEditor::buildZoomMenu(double z, double largestFit)
{
    juce::PopupMenu menu;
    const char* names[] = {"100%", "125%", "150%", "200%"};
    const auto offered = zoomStepsOffered(largestFit);
    // Item ids start at 1 because a menu reports 0 when it is dismissed without a choice.
    // handleZoomMenuResult takes the 1 off again.
    for (int i = 0; i < 4; ++i)
        menu.addItem(i + 1, names[i], offered[(size_t) i], std::abs(zoomSteps[i] - z) < 0.001);
    return menu;
}

void SorvaneAudioProcessorEditor::handleZoomMenuResult(int itemId)
{
    if (itemId >= 1 && itemId <= 4)
        setZoom(true, zoomSteps[itemId - 1]);
}

void SorvaneAudioProcessorEditor::showZoomMenu()
{
    showZoomMenu(juce::Desktop::getMousePosition());
}

void SorvaneAudioProcessorEditor::showZoomMenu(juce::Point<int> screenPosition)
{
    // Opened where the click was: the zoom layer is the menu's target only for its scale (the menu
    // is drawn at the window's zoom), since a menu placed beside the whole window lands at its
    // edge, or off the screen at the larger zooms.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(&zoomLayer)
                             .withTargetScreenArea(juce::Rectangle<int>(screenPosition.x, screenPosition.y, 1, 1));
    // Asking for 2.0 yields the largest zoom this screen allows, which decides the entries that
    // can be chosen. The menu answers after this function has returned, hence the SafePointer.
    buildZoomMenu(zoom, zoomThatFitsScreen(2.0))
        .showMenuAsync(options,
                       [safe = SafePointer<SorvaneAudioProcessorEditor>(this)](int result)
                       {
                           if (safe != nullptr)
                               safe->handleZoomMenuResult(result);
                       });
}

void SorvaneAudioProcessorEditor::parentHierarchyChanged()
{
    // Shown in a window, or moved into another one: the stored zoom may have been chosen on a
    // larger screen. Looked at after the current event, once the window around has sized itself
    // to the editor.
    auto* peer = getPeer();
    // This is called for every change among the parents. Remembering the peer limits the check to
    // a new native window, and without a peer there is no window to fit yet.
    if (peer == nullptr || peer == fittedPeer)
        return;
    fittedPeer = peer;
    juce::MessageManager::callAsync(
        [safe = SafePointer<SorvaneAudioProcessorEditor>(this)]
        {
            // Acts only when the current zoom no longer fits, so a move to a larger screen does
            // not enlarge the window. The stored zoom is left as it is.
            if (safe != nullptr && safe->zoomThatFitsScreen(safe->zoom) < safe->zoom - 0.001)
                safe->setZoom(false, safe->zoom);
        });
}

void SorvaneAudioProcessorEditor::resized()
{
    // The layer keeps the design size at every zoom and only its transform changes, so
    // layoutContent and the children work in unscaled coordinates throughout.
    zoomLayer.setBounds(0, 0, designWidth, designHeight);
    zoomLayer.setTransform(juce::AffineTransform::scale((float) zoom));
    layoutContent();
}

// Places the children according to viewMode, detailExpanded and liveDetailShown. Callers must
// change those members first and call this afterwards, as nothing else watches them.
void SorvaneAudioProcessorEditor::layoutContent()
{
    topBar->setBounds(0, 0, designWidth, topHeight);
    settingsButton->setBounds(1031, 5, 30, 40);
    // The button that opened the settings shows through their backdrop and closes them again.
    configPanel->setClickThroughArea(settingsButton->getBounds());
    qualityControl->setBounds(935, 8, 86, 34);
    viewModeToggle->setBounds(823, 11, 102, 28);
    tempoChip->setBounds(745, 7, 70, 36);
    abToggle->setBounds(709, 9, 30, 32);
    presetBar->setBounds(0, 0, 706, topHeight);
    tunerPanel->setBounds(0, 0, designWidth, designHeight);
    liveView->setVisible(viewMode == Live);

    const int body = designHeight - topHeight; // 550
    auto placeStrips = [this](int height)
    {
        inputMeter->setBounds(0, topHeight, stripWidth, height);
        outputMeter->setBounds(designWidth - stripWidth, topHeight, stripWidth, height);
    };

    if (viewMode == Flow)
    {
        // Of the 550 below the top strip, the closed detail leaves 350 for the flow view and the
        // meters, and the open selector leaves 220.
        const int d = detailExpanded ? detailHeightExpanded : detailHeightFlow;
        detailPanel->setBounds(0, designHeight - d, designWidth, d);
        detailPanel->setVisible(true);
        flowView->setBounds(stripWidth, topHeight, designWidth - 2 * stripWidth, body - d);
        flowView->setVisible(true);
        rackView->setVisible(false);
        placeStrips(body - d);
    }
    else if (viewMode == Rack)
    {
        if (detailExpanded)
        {
            // 270 + 330 = 600, so the panel sits on the bottom edge. It lies over the rack, which
            // keeps its full height and is not laid out anew when the selector opens.
            detailPanel->setBounds(0, 270, designWidth, detailHeightExpanded);
            detailPanel->setVisible(true);
        }
        else
            detailPanel->setVisible(false);
        flowView->setVisible(false);
        rackView->setBounds(stripWidth, topHeight, designWidth - 2 * stripWidth, body);
        rackView->setVisible(true);
        placeStrips(body);
    }
    else
    {
        const int d = detailExpanded ? detailHeightExpanded : (liveDetailShown ? detailHeightLive : 0);
        if (d > 0)
        {
            detailPanel->setBounds(0, designHeight - d, designWidth, d);
            detailPanel->setVisible(true);
        }
        else
            detailPanel->setVisible(false);
        // The height h is 550 without a detail, 340 with a slot's detail and 220 with the selector
        // open. The flow view starts at h - 80 and ends at h + 50, level with the meters, and the
        // Live view ends where the flow view starts. The 80 and the two 130s therefore have to be
        // changed together.
        const int h = body - d;
        rackView->setVisible(false);
        flowView->setBounds(stripWidth, h - 80, designWidth - 2 * stripWidth, 130);
        flowView->setVisible(true);
        placeStrips(h);
        liveView->setBounds(stripWidth, topHeight, designWidth - 2 * stripWidth, h - 130);
        refreshLiveView();
    }

    backgroundImage->setBounds(0, 0, designWidth, designHeight);
    backgroundImage->toBack();
    for (auto* overlay : panelOverlays())
        overlay->setBounds(0, 0, designWidth, designHeight);
    loadingOverlay->setBounds(0, 0, designWidth, designHeight);
    // Brought forward on every layout so that no panel covers it; the false keeps it from taking
    // the keyboard.
    loadingOverlay->toFront(false);
}

void SorvaneAudioProcessorEditor::setViewMode(int mode, bool persist)
{
    const int m = juce::jlimit(0, 2, mode);
    if (m == viewMode)
        return;
    // Closed before the mode changes, so that detailExpanded is already false when the new mode is
    // laid out.
    if (detailExpanded)
        detailPanel->closeModuleSelector(); // reports back through onSelectorClosed
    viewMode = m;
    // A slot's detail in the Live view belongs to that view alone. After leaving and coming back
    // it stays hidden until the selection changes, even if a slot is still selected.
    if (m != Live)
        liveDetailShown = false;
    viewModeToggle->setMode(m);
    if (persist)
        AppSettings::instance().setViewMode(m);
    // The rack is rebuilt on entry so that it shows the chain as it is now, with the current
    // selection marked again on the new columns.
    if (m == Rack)
    {
        rackView->rebuildAll();
        rackView->setSelectedColumn(processor.selectedSlot);
    }
    resized();
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
// Chain.

void SorvaneAudioProcessorEditor::handleSelectionChanged(halvek::SlotBlock* block)
{
    const int slot = block != nullptr ? block->getSlotIndex() : -1;
    processor.selectedSlot = slot;
    detailPanel->showSlot(block);
    rackView->setSelectedColumn(slot);
    // With the selector open the height comes from detailExpanded, so the Live state is left
    // alone. Moving from one slot to another does not flip the condition either; only gaining or
    // losing a selection needs a new layout.
    if (viewMode == Live && !detailExpanded && liveDetailShown != (block != nullptr))
    {
        liveDetailShown = block != nullptr;
        layoutContent();
    }
}

void SorvaneAudioProcessorEditor::openModuleSelector(int slot)
{
    if (slot < 0 || slot >= flowView->getNumBlocks() || flowView->getBlock(slot) == nullptr)
        return;
    auto* block = flowView->getBlock(slot);
    const auto list = halvek::buildOrderedGearList();
    // The slot's gear is read here and not kept: a swap may retire it at any later time.
    juce::String currentId;
    if (auto* module = processor.slotChain.getSlot(slot).getActiveModule())
        currentId = module->getModuleId();
    detailPanel->showModuleSelector(block, list, halvek::gearListIndexOf(list, currentId));
    // When the selector is already open, only its slot and list change and the panel does not
    // slide in again. Otherwise the flag has to be set before resized, so that the panel gets its
    // expanded bounds, which slideDetailIn then takes as its target.
    if (!detailExpanded)
    {
        detailExpanded = true;
        resized();
        slideDetailIn();
    }
}

void SorvaneAudioProcessorEditor::slideDetailIn()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    const auto target = detailPanel->getBounds();
    animator.cancelAnimation(detailPanel.get(), false);
    // The panel starts one design height below its place, outside the window, and travels up to
    // the bounds the layout gave it. The last two arguments of the animation are its start and end
    // speeds, so it slows to a stop.
    detailPanel->setBounds(target.translated(0, designHeight));
    animator.animateComponent(detailPanel.get(), target, 1.0f, slideInMs, false, 0.6, 0.0);
}

void SorvaneAudioProcessorEditor::moveSlot(int from, int to)
{
    // A negative index stands for no slot, and a move onto itself would only cause a needless
    // rebuild.
    if (from < 0 || to < 0 || from == to)
        return;
    halvek::moveSlotParameters(&processor.apvts, from, to);
    // The request comes from a callback of the flow view or the rack, so their refresh waits until
    // that handler has returned. The detail is emptied last, because the slot it showed may have
    // moved.
    juce::MessageManager::callAsync(
        [safe = SafePointer<SorvaneAudioProcessorEditor>(this)]
        {
            if (safe == nullptr)
                return;
            safe->flowView->resized();
            safe->flowView->repaint();
            safe->rackView->rebuildAll();
            safe->rackView->setSelectedColumn(safe->processor.selectedSlot);
            safe->detailPanel->showSlot(nullptr);
        });
}

void SorvaneAudioProcessorEditor::chooseGear(int slot, int listIndex)
{
    // listIndex counts in the ordered gear list, so the list is built the same way as the one
    // openModuleSelector handed to the panel.
    const auto list = halvek::buildOrderedGearList();
    keyHandler->forgetKeyboardGear();
    const auto choice = halvek::writeGearChoice(processor, slot, list, listIndex);
    halvek::showGearChoiceNotice(this, choice);
    detailPanel->closeModuleSelector();
}

juce::String SorvaneAudioProcessorEditor::importUserGearFile(const juce::File& file, int category)
{
    const auto id = importUserModuleFile(file);
    if (id.isEmpty())
        return {};
    // The registry is refreshed before the index and the index before the list is built, as the
    // new id can only be found in a list made afterwards.
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
    const auto list = halvek::buildOrderedGearList();
    const int index = halvek::gearListIndexOf(list, id);
    // A file the slots cannot hold (its stable index lies above what a Module parameter takes) is
    // in the catalogue, but is told at once rather than when it is chosen.
    halvek::GearChoice refused;
    refused.gearId = id;
    refused.stableIndex = ModuleIndexRegistry::getInstance().indexForId(id);
    if (refused.stableIndex > ModuleIndexRegistry::maxSlotParameterIndex)
    {
        refused.outcome = halvek::GearChoice::Outcome::IndexTooHigh;
        // A gear that is not in the list has a negative index, so its id stands in for the name.
        refused.gearName = index >= 0 ? list[(size_t) index].name : id;
        halvek::showGearChoiceNotice(this, refused);
    }
    detailPanel->refreshModuleSelector(list, category, index);
    return id;
}

void SorvaneAudioProcessorEditor::launchUserGearImport(int category)
{
    const bool nam = category == (int) Category::Nam;
    // Held by a shared_ptr that the callback captures as well: the dialog is still open when this
    // function returns, and the chooser has to live as long as it does.
    auto chooser = std::make_shared<juce::FileChooser>(
        nam ? "Import NAM capture (.nam)" : "Import impulse response (.wav/.aiff)",
        juce::File::getSpecialLocation(juce::File::userHomeDirectory), nam ? "*.nam" : "*.wav;*.aiff;*.aif", true);
    chooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [chooser, safe = SafePointer<SorvaneAudioProcessorEditor>(this), category](const juce::FileChooser& fc)
        {
            // A cancelled dialog gives an empty file, which existsAsFile refuses, so no failure
            // message appears for it.
            const auto file = fc.getResult();
            if (safe == nullptr || !file.existsAsFile())
                return;
            if (safe->importUserGearFile(file, category).isEmpty())
                juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Import failed",
                                                       "Could not import this file:\n" + file.getFullPathName());
        });
}

//==============================================================================
// Top strip, overlays and notices.

void SorvaneAudioProcessorEditor::refreshLiveView()
{
    auto& presets = processor.presetManager;
    const auto bank = presets.currentBankId();
    const auto song = presets.currentSongId();
    const auto bankName = presets.getBankName(bank);
    const auto songName = presets.getSongName(bank, song);
    const auto presetName = presets.getPresetName(bank, song, presets.currentPresetId());
    // Every layout of the Live view comes through here, and only a changed name is worth a
    // repaint.
    if (bankName == liveView->bankName && songName == liveView->songName && presetName == liveView->presetName)
        return;
    liveView->bankName = bankName;
    liveView->songName = songName;
    liveView->presetName = presetName;
    liveView->repaint();
}

void SorvaneAudioProcessorEditor::toggleMetronomePanel()
{
    if (metronomePanel->isVisible())
    {
        metronomePanel->setVisible(false);
        return;
    }
    // While the host drives the click the signature is shown greyed out: the one the click follows
    // (the host's when it gives one), not the hand-picked one it ignores.
    const bool editable = !processor.hostTempoActive.load();
    metronomePanel->setState(processor.metronomeEnabled.load(),
                             (editable ? processor.manualBeatsPerBar : processor.metronomeBeatsPerBar).load(),
                             (editable ? processor.manualBeatUnit : processor.metronomeBeatUnit).load(), editable,
                             processor.metronomeVolume.load());
    auto* host = halvek::findOverlayHost(tempoChip.get());
    if (host == nullptr)
        host = getTopLevelComponent();
    // The constructor put the panel into the zoom layer. It changes parents only if the host found
    // for the chip is another component.
    if (metronomePanel->getParentComponent() != host)
        host->addChildComponent(*metronomePanel);
    // The chip's bounds are relative to its parent and are converted into the host's coordinates,
    // which also accounts for any zoom between the two.
    const auto chip = host->getLocalArea(tempoChip->getParentComponent(), tempoChip->getBounds());
    const int right = chip.getRight(), bottom = chip.getBottom();
    // The panel is right-aligned with the chip and keeps 4 pixels from the host's edges. In design
    // coordinates the chip ends at 815, which puts the panel at x = 643, and its bottom of 43
    // gives y = 47. The 180 and 136 keep the upper limits at 4 or more in a very small host. The
    // figures follow from the 172 by 128 size set below and must change with it.
    const int x = right < 176 ? 4 : juce::jmin(right - 172, juce::jmax(host->getWidth(), 180) - 176);
    const int y = bottom < 0 ? 4 : juce::jmin(bottom + 4, juce::jmax(host->getHeight(), 136) - 132);
    metronomePanel->setBounds(x, y, 172, 128);
    metronomePanel->setVisible(true);
    metronomePanel->toFront(true);
}

void SorvaneAudioProcessorEditor::toggleTuner()
{
    tunerPanel->setBounds(0, 0, designWidth, designHeight);
    const bool show = !tunerPanel->isVisible();
    tunerPanel->setVisible(show);
    if (show)
        tunerPanel->toFront(true);
    else if (isShowing())
        // The tuner took the keys from a panel it opened over: that panel gets them back, so
        // Escape closes it again.
        for (auto* overlay : panelOverlays())
            if (overlay->isVisible())
            {
                overlay->grabKeyboardFocus();
                break;
            }
    // A hidden tuner is reported as neither in use nor muting, whatever its mute switch says, so
    // closing it always lets the sound through as far as this window is concerned.
    processor.tunerUsers.set(this, show, show && tunerPanel->isMuteEnabled());
}

void SorvaneAudioProcessorEditor::showResamplingNotice(double hostRate, double engineRate)
{
    halvek::SorvaneModal::showWarning(this, "Resampling active",
                                      withoutDecimals(hostRate) + " Hz is resampled to the " +
                                          withoutDecimals(engineRate) +
                                          " Hz engine.\nAudio is processed, with a slight quality reduction and "
                                          "added latency (reported to the host for delay compensation).");
}

void SorvaneAudioProcessorEditor::showRebufferingNotice(int hostBlockSize, int latencySamples, double latencyMs)
{
    halvek::SorvaneModal::showWarning(this, "Internal rebuffering",
                                      "Host buffer size " + juce::String(hostBlockSize) +
                                          " is internally rebuffered for the models, adding " +
                                          juce::String(latencySamples) + " samples (" + juce::String(latencyMs, 1) +
                                          " ms) of latency (reported to the host for delay compensation).");
}

juce::StringArray SorvaneAudioProcessorEditor::firstRunItems()
{
    return {"Processing is heavier than typical plugins. Higher sample rates and more gears in the chain need "
            "more CPU.",
            "Sorvane is free software under the GNU General Public License, version 3 or later, and comes "
            "without any warranty."};
}

void SorvaneAudioProcessorEditor::maybeShowFirstRunNotice()
{
    if (UiPrefs::instance().eulaAckVersion.load() >= 1)
    {
        // Acknowledged, here or in another window: a card still open goes without an answer.
        if (auto* card = firstRunCard.getComponent())
            delete card;
        firstRunCard = nullptr;
        return;
    }
    // One card per window: after Cancel nothing is stored, so this window does not ask again but
    // the next one does.
    if (firstRunShown)
        return;
    firstRunShown = true;

    const int before = zoomLayer.getNumChildComponents();
    halvek::SorvaneModal::showChecklist(&zoomLayer, firstRunTitle, firstRunMessage, firstRunItems(), "I understand",
                                        "Cancel",
                                        [safe = SafePointer<SorvaneAudioProcessorEditor>(this)](bool confirmed)
                                        {
                                            if (safe == nullptr || !confirmed)
                                                return;
                                            auto& prefs = UiPrefs::instance();
                                            prefs.eulaAckVersion = 1;
                                            prefs.save();
                                        });
    // The new card is recognised as the last child of the layer, and only if the number of
    // children grew. It is remembered so that an acknowledgement in another window can remove it
    // from this one.
    if (zoomLayer.getNumChildComponents() > before)
        if (auto* card =
                dynamic_cast<halvek::SorvaneModal*>(zoomLayer.getChildComponent(zoomLayer.getNumChildComponents() - 1)))
            firstRunCard = card;
}

void SorvaneAudioProcessorEditor::followHostParameters()
{
    const float in = inputGainValue != nullptr ? inputGainValue->load() : 0.0f;
    // An exact comparison works here, because the shown value is a copy of an earlier read and not
    // the result of a calculation. The strip is touched only after a real change.
    if (in != shownInputGain)
    {
        shownInputGain = in;
        inputMeter->setGain(in);
    }
    const float out = outputGainValue != nullptr ? outputGainValue->load() : 0.0f;
    if (out != shownOutputGain)
    {
        shownOutputGain = out;
        outputMeter->setGain(out);
    }
    if (qualityParameter != nullptr)
    {
        const int index = (int) (qualityParameter->getValue() * 1.99f);
        if (index != shownQuality)
        {
            shownQuality = index;
            qualityControl->setSelectedIndex(index, false);
        }
    }
    abToggle->setSide(processor.abSide);
}

//==============================================================================
// Events.

void SorvaneAudioProcessorEditor::timerCallback()
{
    followHostParameters();
    midiDispatcher->tick();
    // A save of the settings, the gain matching, the gear list or the preferences that failed on
    // whichever thread, or a settings file that no save may replace: each window says so once,
    // until a later save of that file succeeds.
    for (const auto& notice : saveFailuresTold.takeUntold())
        halvek::SorvaneModal::showWarning(this, notice.title, notice.message);
}

void SorvaneAudioProcessorEditor::mouseDown(const juce::MouseEvent& e)
{
    // This covers the right button and, on macOS, a click with ctrl held.
    if (e.mods.isPopupMenu())
        showZoomMenu(e.getScreenPosition());
}

void SorvaneAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

// Offers a key from front to back: an open card, a pop-up, a full-window panel and last the
// chain's shortcuts. The first of these that is present ends the walk, so the order of the checks
// has to follow what covers what on screen.
bool SorvaneAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    // A card open in the window owns the keyboard, also when the focus has come back to the
    // editor: no shortcut may act behind it (Return must not switch a slot behind "Delete preset?").
    if (halvek::SorvaneModal::routeKeyToOpenCard(this, key))
        return true;
    // A pop-up in front (the metronome, a drop-down list, the gear selector) owns the keys the same
    // way: it gets those its controls leave unused, it closes itself on Escape, and nothing behind it
    // acts. The focus may be outside it, on the window, as it is after a click that opened it.
    auto* popup = halvek::findPopupInFront(&zoomLayer);
    auto* panel = getPanelInFront();
    if (popup != nullptr && (panel == nullptr || halvek::isInFrontOf(popup, panel)))
    {
        // JUCE passes an unused key from the focused component up through its parents, so a pop-up
        // that holds the focus has already had this one. It is handed over only when the focus
        // lies elsewhere, or it would arrive twice.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused != popup && !popup->isParentOf(focused))
            popup->keyPressed(key);
        return true;
    }
    // Likewise a full-window panel: a key it leaves unused must not reach the chain it hides. The
    // focus may be outside it, on the window, after a card over it closed: the panel still gets the
    // key (Escape closes it).
    if (panel != nullptr)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused != panel && !panel->isParentOf(focused) && panel->keyPressed(key))
            return true;
        return keyHandler->keyPressedOverPanel(key);
    }
    return keyHandler->keyPressed(key);
}

juce::Component* SorvaneAudioProcessorEditor::getPanelInFront() const
{
    juce::Component* front = nullptr;
    int frontIndex = -1;
    const auto consider = [&](juce::Component* panel)
    {
        // A panel under another parent is left out, as its child index could not be compared with
        // those in the zoom layer.
        if (panel == nullptr || !panel->isVisible() || panel->getParentComponent() != &zoomLayer)
            return;
        // Child indices grow towards the front, so the highest visible one wins, and starting from
        // -1 lets index 0 count.
        if (const int index = zoomLayer.getIndexOfChildComponent(panel); index > frontIndex)
        {
            front = panel;
            frontIndex = index;
        }
    };
    for (auto* overlay : panelOverlays())
        consider(overlay);
    consider(tunerPanel.get());
    return front;
}

// The skin manager is the one broadcaster this window registers with, so a call means that the
// skin has changed.
void SorvaneAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
}

void SorvaneAudioProcessorEditor::globalFocusChanged(juce::Component* focused)
{
    // A modal component owns the keyboard while it is open, and taking the focus from it would cut
    // it off.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    if (focused == nullptr || focused->isParentOf(this))
    {
        // A text entry that closes gives the focus away to nothing, and the standalone's window
        // takes it when it first comes to the front: either way the keys would never reach this
        // window, while those it does not use still pass on to the windows around it. Only while
        // the window is the one in front: a focus lost to another application stays lost.
        auto* peer = getPeer();
        if (peer != nullptr && peer->isFocused() && isShowing())
            grabKeyboardFocus();
        return;
    }
    // Text fields and other controls keep the focus they were given. For a button it goes to the
    // nearest ancestor that wants keys, so one in a panel hands it to that panel rather than to
    // the editor. The grab leads back into this function with a component that is not a button,
    // which ends here.
    if (!isParentOf(focused) || dynamic_cast<juce::Button*>(focused) == nullptr)
        return;
    // A clicked button never keeps the focus, so the window's keys keep working.
    for (auto* c = focused->getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getWantsKeyboardFocus() && dynamic_cast<juce::Button*>(c) == nullptr)
        {
            c->grabKeyboardFocus();
            return;
        }
}

//==============================================================================
// Helpers.

float SorvaneAudioProcessorEditor::plainValue(const juce::String& id) const
{
    // The raw value is in the parameter's own units, such as dB for the gains, and not in 0..1. An
    // unknown id reads as 0.
    auto* value = processor.apvts.getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

void SorvaneAudioProcessorEditor::setPlainValue(const juce::String& id, float plain)
{
    halvek::setParameterValue(&processor.apvts, id, plain);
}

std::array<juce::Component*, 4> SorvaneAudioProcessorEditor::panelOverlays() const
{
    // The tuner is not among them and is handled separately by the layout and by getPanelInFront.
    // The order matters in toggleTuner, which gives the focus to the first visible one.
    return {skinEditor.get(), midiOverlay.get(), configPanel.get(), aboutPanel.get()};
}

// Writes to the settings panel, so the constructor may call it only once that exists. The offered
// steps depend on the screen the window is on, which is why opening the settings calls it again.
void SorvaneAudioProcessorEditor::showZoomInSettings()
{
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (std::abs(zoom - zoomSteps[i]) < 0.001)
            index = i;
    configPanel->setUiScaleIndex(index);
    configPanel->setUiScalesOffered(zoomStepsOffered(zoomThatFitsScreen(2.0)));
}

void SorvaneAudioProcessorEditor::showOverlay(juce::Component& overlay)
{
    // Made visible and brought forward before it asks for the focus. getPanelInFront goes by
    // visibility and child order, so from here on keyPressed gives this overlay the keys before
    // the chain.
    overlay.setVisible(true);
    overlay.toFront(true);
    if (overlay.isShowing())
        overlay.grabKeyboardFocus();
}

// This and the following accessors refer to children created in the constructor and kept until the
// window is destroyed, so the references must not be held longer than the window.
juce::Component& SorvaneAudioProcessorEditor::getBackgroundImage()
{
    return *backgroundImage;
}
juce::Component& SorvaneAudioProcessorEditor::getPresetBarArea()
{
    return *presetBar;
}
juce::Component& SorvaneAudioProcessorEditor::getRackArea()
{
    return *rackView;
}
juce::Component& SorvaneAudioProcessorEditor::getDetailArea()
{
    return *detailPanel;
}
juce::Component& SorvaneAudioProcessorEditor::getConfigArea()
{
    return *configPanel;
}
juce::Component& SorvaneAudioProcessorEditor::getAboutArea()
{
    return *aboutPanel;
}
juce::Component& SorvaneAudioProcessorEditor::getSkinEditorArea()
{
    return *skinEditor;
}
juce::Component& SorvaneAudioProcessorEditor::getMidiOverlayArea()
{
    return *midiOverlay;
}

//==============================================================================
// What the timer's dispatch and the keyboard ask of the window.

void SorvaneAudioProcessorEditor::selectSlot(int slot)
{
    flowView->selectSlot(slot);
}

void SorvaneAudioProcessorEditor::insertSlot(int gapIndex, bool openSelector)
{
    // Done before the chain changes, as in removeSlot and chooseGear, since the slots may mean
    // something else afterwards.
    keyHandler->forgetKeyboardGear();
    flowView->insertSlot(gapIndex, openSelector);
}

void SorvaneAudioProcessorEditor::removeSlot(int slot)
{
    keyHandler->forgetKeyboardGear();
    flowView->removeSlot(slot);
}

std::vector<DynamicParameterPanel::ParameterStep> SorvaneAudioProcessorEditor::getParameterSteps() const
{
    return detailPanel->getParameterSteps();
}

bool SorvaneAudioProcessorEditor::isTunerShown() const
{
    return tunerPanel->isVisible();
}

void SorvaneAudioProcessorEditor::showTunerPitch(bool found, float frequencyHz)
{
    tunerPanel->setPitch(found, frequencyHz);
}

void SorvaneAudioProcessorEditor::showTempo(double bpm, bool editable, bool metronomeOn)
{
    tempoChip->setBpm(bpm, editable);
    tempoChip->setMetronomeOn(metronomeOn);
}

void SorvaneAudioProcessorEditor::showLoading(bool loading)
{
    loadingOverlay->setLoading(loading);
}

void SorvaneAudioProcessorEditor::showWarning(const juce::String& title, const juce::String& message,
                                              std::function<void()> onClose)
{
    halvek::SorvaneModal::showWarning(this, title, message, std::move(onClose));
}

void SorvaneAudioProcessorEditor::refreshBanks()
{
    presetBar->refreshBanks();
}

void SorvaneAudioProcessorEditor::refreshSongs()
{
    presetBar->refreshSongs();
}

void SorvaneAudioProcessorEditor::refreshPresets()
{
    presetBar->refreshPresets();
}

void SorvaneAudioProcessorEditor::attemptSavePreset()
{
    presetBar->attemptSave();
}

bool SorvaneAudioProcessorEditor::handleMidiLearn(const juce::MidiMessage& message)
{
    // A hidden overlay is not asked at all, and the false tells the caller that the message was
    // not used for learning.
    return midiOverlay->isVisible() && midiOverlay->handleLearnMessage(message);
}

void SorvaneAudioProcessorEditor::showMidiMonitorText(const juce::String& text)
{
    // Text that arrives while the overlay is hidden is dropped and not shown later.
    if (midiOverlay->isVisible())
        midiOverlay->setLastMessageText(text);
}

std::vector<halvek::SkinEditorOverlay::GearEntry> SorvaneAudioProcessorEditor::skinGearTargets()
{
    std::vector<halvek::SkinEditorOverlay::GearEntry> targets;
    for (const auto& info : halvek::buildOrderedGearList())
        if (info.id.isNotEmpty())
            targets.push_back({info.id, info.name, info.type});
    return targets;
}
