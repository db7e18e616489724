#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace halvek
{
// The system's only dialog: a card drawn inside the plug-in window, in the overlay host, over a
// dimmed backdrop that swallows every click. A caller never holds a card: a static show function
// builds it, the card runs the callback the user chose and deletes itself.
//
// While a card is open it owns the keyboard: every key that reaches it is consumed, and the
// editor hands keys it receives to the card on top (routeKeyToOpenCard), so no shortcut behind a
// card ever runs. A card whose host goes away (its window closed) deletes itself at once and runs
// no callback.
class SorvaneModal : public juce::Component
{
public:
    enum Kind
    {
        Info = 0,
        Warning = 1,
        Confirm = 2,
        Input = 3,
        Checklist = 4
    };

    static constexpr const char* okText = "OK";
    static constexpr const char* cancelLabel = "Cancel";

    static void showInfo(juce::Component* parent, const juce::String& title, const juce::String& message,
                         std::function<void()> onClose = {});
    static void showWarning(juce::Component* parent, const juce::String& title, const juce::String& message,
                            std::function<void()> onClose = {});
    static void showConfirm(juce::Component* parent, const juce::String& title, const juce::String& message,
                            const juce::String& confirmText, const juce::String& cancelText,
                            std::function<void(bool)> onResult);
    // A yes/no question before an action that loses the user's work (discarding edits, deleting,
    // overwriting): a Confirm card that also answers Return with yes, and a click on the dimmed
    // backdrop outside the card with no, as a question in a dialog box does.
    static void showQuestion(juce::Component* parent, const juce::String& title, const juce::String& message,
                             const juce::String& confirmText, const juce::String& cancelText,
                             std::function<void(bool)> onResult);
    static void showInput(juce::Component* parent, const juce::String& title, const juce::String& message,
                          const juce::String& placeholder, std::function<void(juce::String)> onSubmit,
                          std::function<void()> onCancel = {});
    static void showChecklist(juce::Component* parent, const juce::String& title, const juce::String& message,
                              const juce::StringArray& items, const juce::String& confirmText,
                              const juce::String& cancelText, std::function<void(bool)> onResult);

    // The card on top among those still waiting for an answer in the overlay host of
    // `anyComponent`'s window, or null.
    static SorvaneModal* openCardIn(juce::Component* anyComponent);

    // For the editor's keyPressed, before its shortcuts: while a card is open in the editor's
    // window the key goes to that card and true comes back (the key is used up); false when no
    // card is open.
    static bool routeKeyToOpenCard(juce::Component* anyComponent, const juce::KeyPress& key);

    ~SorvaneModal() override;

    void paint(juce::Graphics& g) override;
    // Keys reaching a card that another card covers go to the one in front: only the card the user
    // sees answers.
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;

    Kind getKind() const { return kind; }
    bool isQuestion() const { return question; }
    // The card's rectangle inside the overlay, from the overlay's size (see the .cpp).
    juce::Rectangle<int> getCardBounds() const;
    // True once the card has delivered its answer; it is deleted by a posted message.
    bool isFinished() const { return finished; }

    const juce::String& getTitle() const { return title; }
    const juce::String& getMessage() const { return message; }

    // Its controls, for the tests.
    juce::TextButton& getConfirmButton() { return confirmButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::TextEditor& getInputEditor() { return inputEditor; }
    int getNumTickBoxes() const { return checkBoxes.size(); }
    const juce::Viewport& getChecklistViewport() const { return checklistViewport; }
    juce::ToggleButton* getTickBox(int index) const { return checkBoxes[index]; }

    // The height of one checklist row of `text` wrapped to `width`.
    static int measureItemHeight(const juce::String& text, int width);
    // The width a button needs for `text`.
    static int buttonWidthFor(const juce::String& text);

protected:
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;

private:
    SorvaneModal(Kind kind, juce::String title, juce::String message);

    static void present(juce::Component* parent, std::unique_ptr<SorvaneModal> card);
    static std::unique_ptr<SorvaneModal> makeConfirm(const juce::String& title, const juce::String& message,
                                                     const juce::String& confirmText, const juce::String& cancelText,
                                                     std::function<void(bool)> onResult);
    static SorvaneModal* frontCardIn(juce::Component* host);
    void dismiss();
    // Runs the user's answer once: a second answer before the posted deletion does nothing.
    void finish(const std::function<void()>& answer);
    void confirmPressed();
    void cancelPressed();
    void escapePressed();
    void updateConfirmEnabled();
    bool allTicked() const;
    int extraMessageHeight() const;

    Kind kind;
    juce::String title, message;
    juce::TextButton confirmButton, cancelButton;
    juce::TextEditor inputEditor;
    bool hasInput = false;
    juce::StringArray checklistItems;
    juce::OwnedArray<juce::ToggleButton> checkBoxes;
    std::function<void()> onClose;
    std::function<void(bool)> onResult;
    std::function<void(juce::String)> onSubmit;
    std::function<void()> onCancel;
    juce::Viewport checklistViewport;
    std::unique_ptr<juce::Component> checklistBody;

    bool question = false;  // showQuestion: Return confirms, an outside click cancels
    bool presented = false; // added to its host; from then on losing the host ends the card
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneModal)
};
} // namespace halvek
