#pragma once

#include "ui/panels/MenuButton.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace halvek
{
class SkinManager;

// The "Customize Skin" screen: picks, creates, duplicates, renames and deletes skins, chooses the
// image to work on (chain background, controls background or one gear's picture), imports it and
// places it on a live preview, and sets the background visibility and the glass. A thin view over
// the skin manager: every action is one manager call followed by a refresh. Names the user types go
// through the manager's name rules; a refused name or a write that failed is shown as a card.
// Message thread only.
class SkinEditorOverlay : public juce::Component
{
public:
    struct GearEntry
    {
        juce::String moduleId;
        juce::String name;
        int category = -1;
    };

    // The live picture of the current target, where the image is moved and resized.
    class PreviewCanvas : public juce::Component
    {
    public:
        explicit PreviewCanvas(SkinManager& skins);

        std::function<void()> onImportRequested;
        juce::String target{"chain"};
        int dragMode = 0; // 0 none, 1 move, 2 resize
        int dragCorner = -1;
        juce::Point<float> dragStartPos;
        juce::Point<float> dragStartCentre{0.5f, 0.5f};
        float dragStartScale = 1.0f;
        float dragStartDistance = 1.0f;

        // The target's frame, centred in the canvas less 8 px, in the target's proportions.
        juce::Rectangle<float> getPreviewArea() const;
        // Where the target's image lies in the preview area; empty without an image.
        juce::Rectangle<float> getImageBounds() const;
        // The plus button shown while the target has no image.
        juce::Rectangle<float> getPlusButtonBounds() const;
        // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right within 10 px; -1 for none.
        int cornerAt(juce::Point<float> position) const;

        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

    private:
        bool editable() const;
        void paintChain(juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image);

        SkinManager& skins;
        bool plusHovered = false;
    };

    SkinEditorOverlay();
    explicit SkinEditorOverlay(SkinManager& skins);
    ~SkinEditorOverlay() override;

    std::function<void()> onClose;
    // Asks the user for an image file and hands it over (or nothing, when the user cancels). By
    // default JUCE's native chooser; tests hand over a file of their own.
    std::function<void(std::function<void(const juce::File&)>)> chooseImageFile;

    void setGearTargets(std::vector<GearEntry> gears);
    void reloadSkins();
    void showTargetMenu();
    void importForCurrentTarget();
    juce::String getCurrentTarget() const;

    // The target menu and what choosing one of its items does (0 does nothing).
    juce::PopupMenu buildTargetMenu() const;
    void handleTargetMenuResult(int itemId);

    // The controls read back from the manager, and their enabled states.
    void refreshFromManager();
    void updateControlStates();

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    static constexpr const char* editHint = "Drag the image to move; drag a corner to resize.";
    static constexpr const char* factoryHint = "Factory skin (read-only) - use Duplicate to edit.";

    std::vector<GearEntry> gearTargets;
    juce::Label titleLabel;
    juce::ComboBox skinSelector;
    juce::Label targetLabel;
    MenuButton targetButton{"Background: Chain"};
    juce::TextButton newButton{"New"}, duplicateButton{"Duplicate"}, renameButton{"Rename"}, deleteButton{"Delete"},
        resetButton{"Reset"};
    juce::Label visibilityLabel;
    juce::Slider visibilitySlider;
    juce::Label glassLabel;
    juce::Slider glassSlider;
    juce::Label hintLabel;
    juce::TextButton doneButton{"Done"}, cancelButton{"Cancel"};
    std::unique_ptr<PreviewCanvas> preview;

private:
    void selectTarget(const juce::String& target, const juce::String& buttonText);
    void skinChosen();
    void askNew();
    void askDuplicate();
    void askRename();
    void askDelete();
    void importFile(const juce::String& target, const juce::File& file);
    void done();
    void cancel();
    // A typed name the manager would refuse: tells the user and returns false.
    bool acceptName(const juce::String& typed, bool emptyAllowed);
    // Tells the user what the manager made of a typed name, when it is not what they typed.
    void reportFinalName(const juce::String& typed, const juce::String& finalName);

    SkinManager& skins;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SkinEditorOverlay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SkinEditorOverlay)
};
} // namespace halvek
