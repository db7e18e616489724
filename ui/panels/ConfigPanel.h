#pragma once

#include "ui/chain/ModuleSelectorPanel.h"
#include "ui/panels/ExternalLauncher.h"
#include "ui/shell/SegmentedControl.h"

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

class KeyBindings;

namespace halvek
{
// The settings overlay: a dimmed backdrop with one scrolling card holding the model load mode, the
// UI scale, the seven keyboard shortcuts with key capture, the ways into the skin editor and the
// MIDI setup, the user's own gear packages with a rescan, the presets folder, the maker's web page
// and the About card. It changes nothing in the processor or the window itself: each such request
// leaves through a callback the editor sets. Only the shortcuts are stored here, through
// KeyBindings. Message thread only.
class ConfigPanel : public juce::Component
{
public:
    // Everything inside the card; the viewport scrolls it.
    class CardContent : public juce::Component
    {
    public:
        struct CustomGearEntry
        {
            juce::String name;
        };

        static constexpr int sectionCount = 7;
        static constexpr int shortcutCount = 7;
        static constexpr int maxListedGears = 6;

        CardContent(KeyBindings& keys, ExternalLauncher& launcher);
        ~CardContent() override;

        std::function<void(int)> onLoadModeChanged, onUiScaleChanged;
        std::function<void()> onShowAbout, onCustomizeSkin, onMidiSetup, onHelpClicked;
        std::function<int()> onScanCustomGears;
        std::function<void(bool)> onHelpHover;
        // Called after a scan changed the list, so the panel can size the card again.
        std::function<void()> onListChanged;

        // Where the folder buttons look; the storage folders unless a test points them elsewhere.
        std::function<juce::File()> presetsFolder, customGearsFolder;

        // The registry's user gear, by display name.
        void refreshCustomGears();
        void refreshKeyTexts();
        void endKeyCapture();
        void startKeyCapture(int row);
        void scanCustomGears();
        void openFolder(const juce::File& folder);

        // 1136 with no user gear, else 1114 + 24 per list line.
        int getPreferredHeight() const;
        int listHeight() const;

        void paint(juce::Graphics& g) override;
        void resized() override;
        bool keyPressed(const juce::KeyPress& key) override;

        juce::Label titleLabel;
        std::array<juce::Label, sectionCount> sectionHeaders;
        juce::Label loadModeLabel, uiScaleLabel;
        std::unique_ptr<juce::Component> helpDot;
        SegmentedControl loadModeControl, uiScaleControl;
        std::array<juce::Label, shortcutCount> shortcutLabels;
        std::array<juce::TextButton, shortcutCount> shortcutButtons;
        juce::TextButton resetButton, customizeSkinButton, midiSetupButton, openGearsButton, scanGearsButton,
            openPresetsButton, aboutButton, websiteButton;

        std::vector<CustomGearEntry> customGears;
        juce::Rectangle<int> customGearListArea;
        int keyCaptureIndex = -1;

    private:
        KeyBindings& keys;
        ExternalLauncher& launcher;
        std::array<juce::Rectangle<int>, sectionCount> sectionCards;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CardContent)
    };

    // Vertical scrolling whose thumb brightens while the card moves and fades back after.
    class HoverViewport : public juce::Viewport, private juce::Timer
    {
    public:
        HoverViewport();

        std::function<void()> onScrolled;

        void visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea) override;
        void timerCallback() override;
        float getThumbAlpha() const { return thumbAlpha; }

    private:
        void applyThumbColour();

        int lastScrollY = 0;
        float thumbAlpha = 0.5f, targetAlpha = 0.5f;
        juce::int64 lastScrollTime = 0;
    };

    // The explanation of the load modes beside "Model Load Mode".
    class HelpPopover : public juce::Component
    {
    public:
        HelpPopover();

        std::function<void()> onClose;

        // Lays the text out for a popover `width` wide and sizes itself to it.
        void layoutFor(int width);

        void mouseDown(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        static constexpr const char* titleText = "Model Load Mode";
        static const juce::String& bodyText();

    private:
        juce::AttributedString text;
        juce::TextLayout layout;
    };

    ConfigPanel();
    ConfigPanel(KeyBindings& keys, ExternalLauncher& launcher);
    ~ConfigPanel() override;

    std::function<void(int)> onLoadModeChanged, onUiScaleChanged;
    std::function<void()> onShowAbout, onCustomizeSkin, onMidiSetup;
    std::function<int()> onScanCustomGears;

    // Show the editor's values without calling back: load mode 0 Bank, 1 Song, 2 Preset, 3 All;
    // scale index 0..3 for 100 %, 125 %, 150 %, 200 %.
    void setLoadMode(int loadMode);
    void setUiScaleIndex(int index);
    // Which scales the window can take on its screen: the others are shown but cannot be picked.
    void setUiScalesOffered(const std::array<bool, 4>& offered);

    void showHelpPopover();
    void hideHelpPopover();
    bool isHelpPinned() const { return helpPinned; }
    HelpPopover* getHelpPopover() const { return helpPopover.get(); }

    CardContent& getContent() { return *content; }
    HoverViewport& getViewport() { return *viewport; }
    juce::TextButton& getCloseButton() { return closeButton; }
    juce::Rectangle<int> getCardBounds() const;

    // Clicks in `area` (panel coordinates) are not the panel's: they reach what lies below. The
    // editor leaves its settings button there, which shows through the backdrop and closes the
    // panel again; the rest of the backdrop keeps every click.
    void setClickThroughArea(juce::Rectangle<int> area) { clickThroughArea = area; }
    bool hitTest(int x, int y) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void visibilityChanged() override;

private:
    void helpHover(bool over);
    void helpClicked();

    std::unique_ptr<CardContent> content;
    std::unique_ptr<HoverViewport> viewport;
    ModuleSelectorPanel::CloseButton closeButton;
    std::unique_ptr<HelpPopover> helpPopover;
    bool helpPinned = false;
    juce::Rectangle<int> clickThroughArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConfigPanel)
};
} // namespace halvek
