/*
 * Builds the standalone window around the plug-in's editor and keeps their sizes in step in both
 * directions. When the editor resizes itself, the content component takes the new size and the
 * window follows; when the window is dragged, its constrainer puts the request to the editor's own
 * constrainer first. The content reaches the processor through the window's holder, so it must be
 * created after the plug-in and deleted before it. The constructor, the reset and the destructor
 * each keep to that order. The mute state is a value shared with the holder, and a change to it
 * shows or hides the notice.
 */
#include "standalone/StandaloneWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvek
{
//==============================================================================
// The editor, with the muted-input notice above it while the input is muted.
class StandaloneWindow::MainContentComponent : public juce::Component,
                                               private juce::Value::Listener,
                                               private juce::Button::Listener,
                                               private juce::ComponentListener
{
public:
    explicit MainContentComponent(StandaloneWindow& window)
        : owner(window), notification(this),
          editor(owner.getAudioProcessor()->hasEditor()
                     ? owner.getAudioProcessor()->createEditorIfNeeded()
                     : new juce::GenericAudioProcessorEditor(*owner.getAudioProcessor()))
    {
        // Shares the holder's value instead of copying it, so a change made elsewhere, such as in
        // the settings dialog, reaches valueChanged().
        inputMutedValue.referTo(owner.pluginHolder->getMuteInputValue());

        if (editor != nullptr)
        {
            editor->addComponentListener(this);
            // Called by hand because a new editor has no move or resize event pending; it gives
            // this component its first size.
            componentMovedOrResized(*editor, false, true);
            addAndMakeVisible(editor.get());
        }

        addChildComponent(notification);

        // Without a possible feedback loop nothing listens to the mute value, and the notice stays
        // hidden even while the input is muted.
        if (owner.pluginHolder->getProcessorHasPotentialFeedbackLoop())
        {
            inputMutedValue.addListener(this);
            shouldShowNotification = inputMutedValue.getValue();
        }

        inputMutedChanged(shouldShowNotification);
    }

    ~MainContentComponent() override
    {
        if (editor != nullptr)
        {
            // The order matters: stop listening, let the processor forget its active editor while
            // both still exist, then delete the editor. The processor must therefore outlive this
            // component.
            editor->removeComponentListener(this);
            owner.pluginHolder->processor->editorBeingDeleted(editor.get());
            editor = nullptr;
        }
    }

    void resized() override
    {
        auto r = getLocalBounds();
        if (shouldShowNotification)
            notification.setBounds(r.removeFromTop(NotificationArea::height));

        if (editor != nullptr)
        {
            // The editor's position is set before its transform applies, so the wanted point is
            // mapped back through the inverse. With an editor scaled by 2 and the notice up, (0,
            // 30) becomes (0, 15), which the transform puts at 30 again.
            const auto newPos = r.getTopLeft().toFloat().transformedBy(editor->getTransform().inverted());
            // If the resize came from the editor, it is only moved, as its size is already the
            // wanted one. If it came from the window, the editor gets the remaining area, subject
            // to its own constrainer.
            if (preventResizingEditor)
                editor->setTopLeftPosition(newPos.roundToInt());
            else
                editor->setBoundsConstrained(
                    editor->getLocalArea(this, r.toFloat()).withPosition(newPos).toNearestInt());
        }
    }

    juce::ComponentBoundsConstrainer* getEditorConstrainer() const
    {
        return editor != nullptr ? editor->getConstrainer() : nullptr;
    }

    // Everything between the window's outer bounds and the editor: the native frame if the peer
    // reports one, the title bar and border, and the notice. A top border of 27 without a native
    // frame gives 57 while the notice shows.
    juce::BorderSize<int> computeBorder() const
    {
        juce::BorderSize<int> nativeFrame;
        if (auto* peer = owner.getPeer())
            if (const auto frameSize = peer->getFrameSizeIfPresent())
                nativeFrame = *frameSize;

        return nativeFrame.addedTo(owner.getContentComponentBorder())
            .addedTo(juce::BorderSize<int>{shouldShowNotification ? NotificationArea::height : 0, 0, 0, 0});
    }

private:
    class NotificationArea : public juce::Component
    {
    public:
        enum
        {
            // Layout, both size calculations and computeBorder() use this one number; they must
            // agree or the editor would gain or lose height on a resize.
            height = 30
        };

        explicit NotificationArea(juce::Button::Listener* settingsButtonListener)
            : notification("notification", "Audio input is muted to avoid feedback loop"), settingsButton("Settings...")
        {
            // Holds because paint() fills the whole area: the bottom row as a dividing line, the
            // rest as background.
            setOpaque(true);
            notification.setColour(juce::Label::textColourId, juce::Colours::black);
            settingsButton.addListener(settingsButtonListener);
            addAndMakeVisible(notification);
            addAndMakeVisible(settingsButton);
        }

        void paint(juce::Graphics& g) override
        {
            auto r = getLocalBounds();
            g.setColour(juce::Colours::darkgoldenrod);
            g.fillRect(r.removeFromBottom(1));
            g.setColour(juce::Colours::lightgoldenrodyellow);
            g.fillRect(r);
        }

        void resized() override
        {
            // At 800 by 30 the margin leaves 790 by 20, of which the button takes 70 and the label
            // 720.
            auto r = getLocalBounds().reduced(5);
            settingsButton.setBounds(r.removeFromRight(70));
            notification.setBounds(r);
        }

    private:
        juce::Label notification;
        juce::TextButton settingsButton;
    };

    void inputMutedChanged(bool newInputMutedValue)
    {
        // Set before setSize(), which calls resized() at once, and that reads the flag. An 800 by
        // 500 editor makes the content 800 by 530 when muted, so the editor still gets 500 after
        // the strip is taken off.
        shouldShowNotification = newInputMutedValue;
        notification.setVisible(shouldShowNotification);

        if (editor != nullptr)
        {
            const auto rect = getSizeToContainEditor();
            setSize(rect.getWidth(), rect.getHeight() + (shouldShowNotification ? NotificationArea::height : 0));
        }
    }

    void valueChanged(juce::Value& value) override { inputMutedChanged(value.getValue()); }
    void buttonClicked(juce::Button*) override { owner.pluginHolder->showAudioSettingsDialog(); }

    void componentMovedOrResized(juce::Component&, bool, bool) override
    {
        // setSize() runs resized() inside this scope, so the editor is moved but not sized again.
        // Moving it may call back here, which ends because the content already has the right size.
        const juce::ScopedValueSetter<bool> scope(preventResizingEditor, true);
        if (editor != nullptr)
        {
            const auto rect = getSizeToContainEditor();
            setSize(rect.getWidth(), rect.getHeight() + (shouldShowNotification ? NotificationArea::height : 0));
        }
    }

    juce::Rectangle<int> getSizeToContainEditor() const
    {
        // Converts through the editor's transform: 400 by 300 scaled by 2 needs 800 by 600 here.
        return editor != nullptr ? getLocalArea(editor.get(), editor->getLocalBounds()) : juce::Rectangle<int>{};
    }

    StandaloneWindow& owner;
    NotificationArea notification;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMutedValue;
    bool shouldShowNotification = false;
    bool preventResizingEditor = false;
};

//==============================================================================
// Sizes the window only to sizes the editor's own constrainer accepts, so a resize does not move the
// window twice (once to the asked size, once to the editor's).
class StandaloneWindow::DecoratorConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                     const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                     bool isStretchingBottom, bool isStretchingRight) override
    {
        // With no content, no editor or no constrainer on the editor, the ordinary window limits
        // apply.
        auto* decorated = contentComponent != nullptr ? contentComponent->getEditorConstrainer() : nullptr;
        if (decorated == nullptr)
        {
            ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                    isStretchingBottom, isStretchingRight);
            return;
        }

        const auto border = contentComponent->computeBorder();
        const auto requestedBounds = bounds;

        // The editor's constrainer knows only editor sizes, so the border comes off both the new
        // and the previous bounds and goes back on afterwards. The position is then restored, as
        // only the size is wanted from it.
        border.subtractFrom(bounds);
        decorated->checkBounds(bounds, border.subtractedFrom(previousBounds), limits, isStretchingTop, isStretchingLeft,
                               isStretchingBottom, isStretchingRight);
        border.addTo(bounds);
        bounds = bounds.withPosition(requestedBounds.getPosition());

        // The edge opposite the dragged one must stay put. If a window from x 100 to 900 is
        // dragged left to 50 but its width is held to 820, it ends at 900 and starts at 80.
        if (isStretchingTop && !isStretchingBottom)
            bounds = bounds.withBottomY(previousBounds.getBottom());
        if (!isStretchingTop && isStretchingBottom)
            bounds = bounds.withY(previousBounds.getY());
        if (isStretchingLeft && !isStretchingRight)
            bounds = bounds.withRightX(previousBounds.getRight());
        if (!isStretchingLeft && isStretchingRight)
            bounds = bounds.withX(previousBounds.getX());
    }

    void setMainContentComponent(MainContentComponent* content) { contentComponent = content; }

private:
    MainContentComponent* contentComponent = nullptr;
};

//==============================================================================
StandaloneWindow::StandaloneWindow(const juce::String& title, juce::Colour backgroundColour,
                                   juce::PropertySet* settingsToUse)
    : DocumentWindow(title, backgroundColour, DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      optionsButton("Options"), decoratorConstrainer(std::make_unique<DecoratorConstrainer>())
{
    setConstrainer(decoratorConstrainer.get());
    // False puts the buttons on the right, leaving the left of the title bar for the options
    // button.
    setTitleBarButtonsRequired(DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);

    // Names the Component version because ResizableWindow hides it in debug builds, to steer
    // callers towards its content component.
    Component::addAndMakeVisible(optionsButton);
    optionsButton.addListener(this);
    optionsButton.setTriggeredOnMouseDown(true);

    pluginHolder = std::make_unique<StandaloneHolder>(settingsToUse);

    // Needs the holder's processor, and gives the window the size that initialBounds() reads next.
    updateContent();
    setBoundsConstrained(initialBounds());

    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            setResizable(editor->isResizable(), false);
}

StandaloneWindow::~StandaloneWindow()
{
    if (auto* props = pluginHolder->settings)
    {
        props->setValue("windowX", getX());
        props->setValue("windowY", getY());
    }

    // Audio stops first, then the content goes while the holder it reaches through still exists,
    // and the holder goes last.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

juce::Rectangle<int> StandaloneWindow::initialBounds() const
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (auto* props = pluginHolder->settings)
    {
        // Marks a missing entry; a saved coordinate of exactly -100 also counts as missing and
        // centres the window.
        constexpr int defaultValue = -100;
        const auto x = props->getIntValue("windowX", defaultValue);
        const auto y = props->getIntValue("windowY", defaultValue);

        if (x != defaultValue && y != defaultValue)
        {
            // Keeps the window on a display even if the saved one is gone. On an area from 0 to
            // 1920, a width of 800 limits x to 1120, so a saved 1500 becomes 1120. The max() keeps
            // the upper limit from falling below the lower one when the window is larger than the
            // area.
            const auto screenLimits = displays.getDisplayForRect({x, y, width, height})->userArea;
            return {
                juce::jlimit(screenLimits.getX(), std::max(screenLimits.getX(), screenLimits.getRight() - width), x),
                juce::jlimit(screenLimits.getY(), std::max(screenLimits.getY(), screenLimits.getBottom() - height), y),
                width, height};
        }
    }

    const auto displayArea = displays.getPrimaryDisplay()->userArea;
    return {displayArea.getCentreX() - width / 2, displayArea.getCentreY() - height / 2, width, height};
}

void StandaloneWindow::resetToDefaultState()
{
    // The editor must be gone before its processor is deleted. Only the stored plug-in state is
    // removed; the other settings stay.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder->deletePlugin();

    if (auto* props = pluginHolder->settings)
        props->removeValue("filterState");

    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void StandaloneWindow::closeButtonPressed()
{
    // Saved while the plug-in still exists; quit() only asks the message loop to end, and the
    // window is destroyed later.
    pluginHolder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

void StandaloneWindow::resized()
{
    DocumentWindow::resized();
    optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneWindow::updateContent()
{
    auto* content = new MainContentComponent(*this);
    decoratorConstrainer->setMainContentComponent(content);
    // True makes the window follow the content's size, so the notice appearing or the editor
    // resizing itself also resizes the window.
    setContentOwned(content, true);
}

void StandaloneWindow::buttonClicked(juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem(1, TRANS("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem(2, TRANS("Save current state..."));
    menu.addItem(3, TRANS("Load a saved state..."));
    menu.addSeparator();
    menu.addItem(4, TRANS("Reset to default state"));

    // Returns at once. The callback gets a null window if this one was deleted while the menu was
    // open, and 0 if the menu was dismissed.
    menu.showMenuAsync(juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent(
                                                       +[](int result, StandaloneWindow* window)
                                                       {
                                                           if (window != nullptr && result != 0)
                                                               window->handleMenuResult(result);
                                                       },
                                                       this));
}

void StandaloneWindow::handleMenuResult(int result)
{
    // The numbers must match the item IDs given in buttonClicked().
    switch (result)
    {
    case 1:
        pluginHolder->showAudioSettingsDialog();
        break;
    case 2:
        pluginHolder->askUserToSaveState();
        break;
    case 3:
        pluginHolder->askUserToLoadState();
        break;
    case 4:
        resetToDefaultState();
        break;
    default:
        break;
    }
}
} // namespace halvek
