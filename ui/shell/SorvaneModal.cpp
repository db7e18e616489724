/*
 * Puts message, yes/no, text input and checklist cards over a window, as one component that covers
 * the overlay host, dims it and draws a centred card. The static show functions build a card of
 * one kind, set its texts and callbacks, and hand it to present, which adds it to the host and
 * gives up ownership. Buttons, keys and clicks outside a question lead to confirmPressed,
 * cancelPressed or escapePressed, which run the matching callback through finish, and finish posts
 * the deletion. A card taken off its host drops its callbacks and deletes itself at once. The
 * geometry is worked out in getCardBounds and split into the same bands by resized and paint, so
 * the three must change together.
 */
#include "ui/shell/SorvaneModal.h"

#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
// Alpha first: 0x8c is 140 of 255, so a little under half of the window's brightness shows
// through.
constexpr juce::uint32 backdropColour = 0x8c000000;
constexpr juce::uint32 cardColour = 0xff1e2128;
constexpr juce::uint32 cardOutlineColour = 0x0effffff;
constexpr juce::uint32 warningTitleColour = 0xffe66666;
constexpr juce::uint32 messageColour = 0xff8a909a;
constexpr juce::uint32 itemColour = 0xffe8eaed;
constexpr juce::uint32 accentColour = 0xff5a9fd4;
constexpr juce::uint32 placeholderColour = 0xff5a6068;
constexpr float cornerSize = 12.0f;
constexpr float textHeight = 13.0f;

// Card geometry (overlay pixels).
constexpr int maxOverlayWidth = 440;
constexpr int sideMargin = 28, topMargin = 24;
constexpr int titleBand = 28, titleGap = 8;
constexpr int buttonRow = 36, buttonGap = 8;
constexpr int inputHeight = 32, inputGap = 12;
// The text starts 30 pixels in, which leaves 10 between it and the 20 pixel tick box.
constexpr int itemGap = 14, tickIndent = 30, tickSize = 20;

// Checklist items are measured and drawn with this same font; a different one in either place
// would make the rows too short or too tall.
juce::Font textFont()
{
    return juce::Font(textHeight);
}

// A text-less tick box drawn by the look-and-feel inside its 20 x 20 bounds (JUCE's toggle
// button would place a box of its font's size 4 px in and cut its right edge off).
class TickBox : public juce::ToggleButton
{
public:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        // Two pixels off each side leave a 16 x 16 box within the 20 x 20 bounds.
        const auto box = getLocalBounds().toFloat().reduced(2.0f);
        getLookAndFeel().drawTickBox(g, *this, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                     getToggleState(), isEnabled(), highlighted, down);
    }
};

// The tick boxes of a checklist, each beside its item's wrapped text.
class ChecklistBody : public juce::Component
{
public:
    ChecklistBody(const juce::StringArray& items, const juce::OwnedArray<juce::ToggleButton>& boxes)
        : items(items), boxes(boxes)
    {
    }

    // The text width left beside the tick box, at least 1 so that a layout never gets zero or
    // less: a body of 320 gives 290, one of 25 gives 1 instead of -5.
    static int textWidth(int bodyWidth) { return bodyWidth < 32 ? 1 : bodyWidth - tickIndent; }

    // Stacks the rows and caps each at the height still left. In a body 50 high with items of 40
    // and 20, the first row takes 0 to 40, the next starts at 54, and the remaining -4 becomes a
    // height of 0.
    void resized() override
    {
        rows.clearQuick();
        int y = 0;
        for (int i = 0; i < items.size(); ++i)
        {
            const int h = juce::jmax(
                0, juce::jmin(SorvaneModal::measureItemHeight(items[i], textWidth(getWidth())), getHeight() - y));
            rows.add({0, y, getWidth(), h});
            // An index past the end of an OwnedArray gives null, so an item without a box still
            // gets its row.
            if (auto* box = boxes[i])
                box->setBounds(0, y, juce::jmin(tickSize, getWidth()), juce::jmin(tickSize, h));
            y += h + itemGap;
        }
    }

    void paint(juce::Graphics& g) override
    {
        // The check against rows covers a paint before the first layout, when no row exists yet.
        for (int i = 0; i < items.size() && i < rows.size(); ++i)
        {
            const auto row = rows[i].withTrimmedLeft(tickIndent);
            juce::AttributedString text;
            text.append(items[i], textFont(), juce::Colour(itemColour));
            text.setJustification(juce::Justification::topLeft);
            text.setWordWrap(juce::AttributedString::byWord);
            juce::TextLayout layout;
            layout.createLayout(text, (float) juce::jmax(1, row.getWidth()));
            // Restores the clip at the end of each pass; without it the next row would be clipped
            // to this one and vanish.
            juce::Graphics::ScopedSaveState clip(g);
            g.reduceClipRegion(row);
            layout.draw(g, row.toFloat());
        }
    }

private:
    // References to the card's own arrays, not copies: both must outlive this body, and changed
    // items need a new layout.
    const juce::StringArray& items;
    const juce::OwnedArray<juce::ToggleButton>& boxes;
    juce::Array<juce::Rectangle<int>> rows;
};
} // namespace

SorvaneModal::SorvaneModal(Kind kindToShow, juce::String titleText, juce::String messageText)
    : kind(kindToShow), title(std::move(titleText)), message(std::move(messageText))
{
    // The card itself takes clicks on the backdrop, which keeps them from what lies behind, while
    // its child controls still get theirs.
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);

    confirmButton.setColour(juce::TextButton::buttonColourId, juce::Colour(accentColour));
    confirmButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff6eb1e6));
    confirmButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    confirmButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    cancelButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    cancelButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x14ffffff));
    cancelButton.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffe8eaed));
    cancelButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    inputEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff262a33));
    inputEditor.setColour(juce::TextEditor::textColourId, juce::Colour(0xffe8eaed));
    inputEditor.setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff3a3f48));
    inputEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(accentColour));
    inputEditor.setFont(textFont());
    inputEditor.setMultiLine(false);
    inputEditor.setJustification(juce::Justification::centredLeft);

    confirmButton.onClick = [this] { confirmPressed(); };
    cancelButton.onClick = [this] { cancelPressed(); };
    inputEditor.onReturnKey = [this] { confirmPressed(); };
    // The field keeps Escape for itself; without this a focused field would swallow the cancel key.
    inputEditor.onEscapeKey = [this] { escapePressed(); };

    addAndMakeVisible(confirmButton);
    // The cancel button and the text field start hidden; the functions that build a card show them
    // for the kinds that use them.
    addChildComponent(cancelButton);
    addChildComponent(inputEditor);
}

SorvaneModal::~SorvaneModal() = default;

//==============================================================================
void SorvaneModal::showInfo(juce::Component* parent, const juce::String& title, const juce::String& message,
                            std::function<void()> onClose)
{
    std::unique_ptr<SorvaneModal> card(new SorvaneModal(Info, title, message));
    card->confirmButton.setButtonText(okText);
    card->onClose = std::move(onClose);
    present(parent, std::move(card));
}

void SorvaneModal::showWarning(juce::Component* parent, const juce::String& title, const juce::String& message,
                               std::function<void()> onClose)
{
    std::unique_ptr<SorvaneModal> card(new SorvaneModal(Warning, title, message));
    card->confirmButton.setButtonText(okText);
    card->onClose = std::move(onClose);
    present(parent, std::move(card));
}

// Returns the card before it is presented, so that showQuestion can still change it while it is
// owned here.
std::unique_ptr<SorvaneModal> SorvaneModal::makeConfirm(const juce::String& title, const juce::String& message,
                                                        const juce::String& confirmText, const juce::String& cancelText,
                                                        std::function<void(bool)> onResult)
{
    std::unique_ptr<SorvaneModal> card(new SorvaneModal(Confirm, title, message));
    card->confirmButton.setButtonText(confirmText);
    card->cancelButton.setButtonText(cancelText);
    card->cancelButton.setVisible(true);
    card->onResult = std::move(onResult);
    return card;
}

void SorvaneModal::showConfirm(juce::Component* parent, const juce::String& title, const juce::String& message,
                               const juce::String& confirmText, const juce::String& cancelText,
                               std::function<void(bool)> onResult)
{
    present(parent, makeConfirm(title, message, confirmText, cancelText, std::move(onResult)));
}

void SorvaneModal::showQuestion(juce::Component* parent, const juce::String& title, const juce::String& message,
                                const juce::String& confirmText, const juce::String& cancelText,
                                std::function<void(bool)> onResult)
{
    auto card = makeConfirm(title, message, confirmText, cancelText, std::move(onResult));
    // Makes Return confirm and a click outside the card cancel, which a plain yes/no card does not
    // do.
    card->question = true;
    present(parent, std::move(card));
}

void SorvaneModal::showInput(juce::Component* parent, const juce::String& title, const juce::String& message,
                             const juce::String& placeholder, std::function<void(juce::String)> onSubmit,
                             std::function<void()> onCancel)
{
    std::unique_ptr<SorvaneModal> card(new SorvaneModal(Input, title, message));
    card->confirmButton.setButtonText(okText);
    card->cancelButton.setButtonText(cancelLabel);
    card->cancelButton.setVisible(true);
    // Set before present, because the layout done there reads it to make room for the field.
    card->hasInput = true;
    card->inputEditor.setText({}, false);
    card->inputEditor.setTextToShowWhenEmpty(placeholder, juce::Colour(placeholderColour));
    card->inputEditor.setVisible(true);
    card->onSubmit = std::move(onSubmit);
    card->onCancel = std::move(onCancel);
    present(parent, std::move(card));
}

void SorvaneModal::showChecklist(juce::Component* parent, const juce::String& title, const juce::String& message,
                                 const juce::StringArray& items, const juce::String& confirmText,
                                 const juce::String& cancelText, std::function<void(bool)> onResult)
{
    std::unique_ptr<SorvaneModal> card(new SorvaneModal(Checklist, title, message));
    // The reference stays good after the unique_ptr is moved, since the card stays where it is on
    // the heap. The boxes that capture it belong to the card.
    auto& c = *card;
    c.confirmButton.setButtonText(confirmText);
    // Stays off until a click on a box finds them all ticked.
    c.confirmButton.setEnabled(false);
    c.cancelButton.setButtonText(cancelText);
    // An empty cancel text leaves the card without a cancel button; Escape still answers false.
    c.cancelButton.setVisible(cancelText.isNotEmpty());
    c.onResult = std::move(onResult);
    // Copied into the card because the body keeps a reference, and the caller's list may be gone
    // once this function returns.
    c.checklistItems = items;
    c.checklistBody = std::make_unique<ChecklistBody>(c.checklistItems, c.checkBoxes);
    for (int i = 0; i < items.size(); ++i)
    {
        auto* box = c.checkBoxes.add(new TickBox());
        box->setColour(juce::ToggleButton::tickColourId, juce::Colour(accentColour));
        box->setColour(juce::ToggleButton::tickDisabledColourId, juce::Colour(placeholderColour));
        box->onClick = [&c] { c.updateConfirmEnabled(); };
        c.checklistBody->addAndMakeVisible(box);
    }
    // With false the viewport does not delete the body, which checklistBody already owns.
    c.checklistViewport.setViewedComponent(c.checklistBody.get(), false);
    c.checklistViewport.setScrollBarsShown(true, false);
    c.addAndMakeVisible(c.checklistViewport);
    present(parent, std::move(card));
}

void SorvaneModal::present(juce::Component* parent, std::unique_ptr<SorvaneModal> card)
{
    // With no parent the card is destroyed here and none of its callbacks runs, so the caller gets
    // no answer.
    if (parent == nullptr || card == nullptr)
        return;
    auto* host = findOverlayHost(parent);
    // This is the first layout: the texts, the visible buttons and the checklist body must be in
    // place by now.
    card->setBounds(host->getLocalBounds());
    card->setAlwaysOnTop(true);
    // The host shows the card without owning it: from here on only the card ends itself.
    auto* shown = card.release();
    host->addAndMakeVisible(shown);
    // Until this is set, parentHierarchyChanged does not delete the card, which matters while a
    // unique_ptr owns it.
    shown->presented = true;
    shown->toFront(true);
    // The focus is taken in a later message, by which time the card may have been deleted or
    // hidden; the safe pointer and isShowing cover both.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<SorvaneModal>(shown)]
        {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });
}

SorvaneModal* SorvaneModal::openCardIn(juce::Component* anyComponent)
{
    return frontCardIn(findOverlayHost(anyComponent));
}

// Later children lie in front, so the search runs from the end. An answered card stays a child
// until its posted deletion, and is skipped so that it no longer counts as open.
SorvaneModal* SorvaneModal::frontCardIn(juce::Component* host)
{
    if (host == nullptr)
        return nullptr;
    const auto& children = host->getChildren();
    for (int i = children.size(); --i >= 0;)
        if (auto* card = dynamic_cast<SorvaneModal*>(children[i]); card != nullptr && !card->finished)
            return card;
    return nullptr;
}

// Returns true whenever a card is open, even if the card had no use for the key, so a caller can
// tell that the key is spent.
bool SorvaneModal::routeKeyToOpenCard(juce::Component* anyComponent, const juce::KeyPress& key)
{
    auto* card = openCardIn(anyComponent);
    if (card == nullptr)
        return false;
    card->keyPressed(key);
    return true;
}

//==============================================================================
void SorvaneModal::dismiss()
{
    // Deletion waits for a later message because this is usually reached from a callback of the
    // card's own button or field, which must not be destroyed while it runs. If the card has gone
    // by then, the safe pointer is null and the delete does nothing.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<SorvaneModal>(this)]
                                    { delete safe.getComponent(); });
}

// Lets a card answer once. The flag is set before the callback runs, so a second press or a call
// back into the card is ignored, and a card opened by the callback is not mistaken for this one.
// The callback may also close the window and with it the card, hence the check before dismiss
// touches it.
void SorvaneModal::finish(const std::function<void()>& answer)
{
    if (finished)
        return;
    finished = true;
    juce::Component::SafePointer<SorvaneModal> alive(this);
    answer();
    if (alive != nullptr)
        dismiss();
}

// Picks the callback by kind; an empty callback is passed over and the card still closes.
void SorvaneModal::confirmPressed()
{
    switch (kind)
    {
    case Info:
    case Warning:
        finish(
            [this]
            {
                if (onClose)
                    onClose();
            });
        break;
    case Confirm:
        finish(
            [this]
            {
                if (onResult)
                    onResult(true);
            });
        break;
    case Input:
        finish(
            [this]
            {
                if (onSubmit)
                    onSubmit(inputEditor.getText());
            });
        break;
    case Checklist:
        // Checked again here because Return comes straight to this method and bypasses the
        // disabled button.
        if (allTicked())
            finish(
                [this]
                {
                    if (onResult)
                        onResult(true);
                });
        break;
    }
}

// Only an Input card has a separate cancel callback; the other kinds report false through
// onResult.
void SorvaneModal::cancelPressed()
{
    if (kind == Input)
        finish(
            [this]
            {
                if (onCancel)
                    onCancel();
            });
    else
        finish(
            [this]
            {
                if (onResult)
                    onResult(false);
            });
}

// A message has nothing to refuse, so Escape closes it just as its button does.
void SorvaneModal::escapePressed()
{
    if (kind == Info || kind == Warning)
        finish(
            [this]
            {
                if (onClose)
                    onClose();
            });
    else
        cancelPressed();
}

// A key handed to the card in front goes no further, since that card finds itself in front.
bool SorvaneModal::keyPressed(const juce::KeyPress& key)
{
    // Every key that reaches an open card ends here, so nothing behind it acts on it.
    if (finished)
        return true;
    // The focus can still sit on a card that a newer one covers (its focus is given by a posted
    // call): the key belongs to the card in front.
    if (auto* front = frontCardIn(getParentComponent()); front != nullptr && front != this)
        return front->keyPressed(key);
    if (key.isKeyCode(juce::KeyPress::escapeKey))
        escapePressed();
    else if (key.isKeyCode(juce::KeyPress::returnKey))
    {
        // Return answers only where it cannot be a slip: an Input submits its text, a finished
        // checklist and a question confirm; a message or a plain yes/no card stays open.
        if (kind == Input || kind == Checklist || question)
            confirmPressed();
    }
    else if (key.isKeyCode(juce::KeyPress::tabKey))
    {
        // Tab moves the focus only when a child of this card holds it; Shift reverses the
        // direction.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused != nullptr && isParentOf(focused))
            focused->moveKeyboardFocusToSibling(!key.getModifiers().isShiftDown());
    }
    return true;
}

void SorvaneModal::mouseDown(const juce::MouseEvent& e)
{
    // Clicks on the backdrop are swallowed; a question takes one outside the card as "no".
    if (question && !finished && e.eventComponent == this && !getCardBounds().contains(e.getPosition()))
        cancelPressed();
}

bool SorvaneModal::allTicked() const
{
    for (auto* box : checkBoxes)
        if (!box->getToggleState())
            return false;
    return true;
}

void SorvaneModal::updateConfirmEnabled()
{
    confirmButton.setEnabled(allTicked());
}

void SorvaneModal::parentHierarchyChanged()
{
    // The notification also comes when the host or one of its ancestors moves to another parent.
    // The card still has its host then and stays open.
    if (presented && getParentComponent() == nullptr)
    {
        // The host is gone (its window closed) or let the card go: whatever the callbacks point to
        // may be gone with it, so none of them may ever run. JUCE allows a component to delete
        // itself from this notification.
        finished = true;
        onClose = nullptr;
        onResult = nullptr;
        onSubmit = nullptr;
        onCancel = nullptr;
        // Must remain the last statement, since no member may be touched after it.
        delete this;
    }
}

// Keeps the backdrop over the whole host; a new size leads to resized, which places the card
// again.
void SorvaneModal::parentSizeChanged()
{
    if (auto* host = getParentComponent())
        setBounds(host->getLocalBounds());
}

//==============================================================================
int SorvaneModal::extraMessageHeight() const
{
    // 20 pixels more for every 48 characters of message.
    return 20 * juce::jmax(0, message.length() / 48);
}

// Wraps the text with the same font and word wrap as ChecklistBody::paint, so the row fits what is
// drawn. Two pixels are added as slack, and the floor of 20 keeps a one-line row as tall as its
// tick box.
int SorvaneModal::measureItemHeight(const juce::String& text, int width)
{
    juce::AttributedString attributed;
    attributed.append(text, textFont(), juce::Colour(itemColour));
    attributed.setJustification(juce::Justification::topLeft);
    attributed.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout(attributed, (float) juce::jmax(width, 1));
    return juce::jmax((int) std::ceil(layout.getHeight()) + 2, 20);
}

// The text's width rounded up plus 28 pixels of padding, at least 100: a text 80.3 wide gives 81 +
// 28 = 109, one 60 wide gives 88 and so 100.
int SorvaneModal::buttonWidthFor(const juce::String& text)
{
    const auto textWidth = juce::Font(14.0f, juce::Font::bold).getStringWidthFloat(text);
    return juce::jmax(100, (int) std::ceil(textWidth) + 28);
}

juce::Rectangle<int> SorvaneModal::getCardBounds() const
{
    const int w = getWidth(), h = getHeight();
    // The card is 40 narrower than the host, up to 400: a host 800 wide gives 440 - 40 = 400, one
    // 300 wide gives 260.
    const int u = juce::jmin(w, maxOverlayWidth);
    const int cardWidth = juce::jmax(0, u - 40);
    // A message of 100 characters counts 100 / 48 = 2 whole steps, so 40 pixels more.
    const int extra = extraMessageHeight();
    int cardHeight;
    if (kind == Checklist)
    {
        // Measured at the width the body wraps its items at: the viewport's scroll bar takes its share,
        // and a narrower wrap can need a line more than the card would otherwise leave room for.
        const int bodyWidth = juce::jmax(1, cardWidth - 2 * sideMargin - checklistViewport.getScrollBarThickness());
        const int itemWidth = ChecklistBody::textWidth(bodyWidth);
        int list = 0;
        for (int i = 0; i < checklistItems.size(); ++i)
            list += measureItemHeight(checklistItems[i], itemWidth) + (i > 0 ? itemGap : 0);
        cardHeight = juce::jmin(h - 24, extra + list + 158);
    }
    else
        cardHeight = juce::jmin(h - 40, extra + 160 + (hasInput ? inputHeight + inputGap : 0));
    // A host lower than the 24 or 40 pixels kept free would give a negative height.
    cardHeight = juce::jmax(0, cardHeight);
    return {w / 2 - cardWidth / 2, h / 2 - cardHeight / 2, cardWidth, cardHeight};
}

void SorvaneModal::resized()
{
    auto content = getCardBounds().reduced(sideMargin, topMargin);
    juce::Rectangle<int> row;
    if (kind == Checklist)
    {
        content.removeFromTop(titleBand);
        content.removeFromTop(titleGap);
        content.removeFromTop(juce::jmin(content.getHeight(), extraMessageHeight() + 20));
        content.removeFromTop(10);
        row = content.removeFromBottom(buttonRow);
        content.removeFromBottom(buttonGap);
        // The list gets what the fixed bands leave. When the card was capped this is less than the
        // body's height, and the viewport scrolls.
        checklistViewport.setBounds(content);
        // The scroll bar's width is set aside even when no bar shows, as in getCardBounds, so both
        // wrap the items alike.
        const int bodyWidth = juce::jmax(1, content.getWidth() - checklistViewport.getScrollBarThickness());
        const int textWidth = ChecklistBody::textWidth(bodyWidth);
        int bodyHeight = 0;
        for (int i = 0; i < checklistItems.size(); ++i)
            bodyHeight += measureItemHeight(checklistItems[i], textWidth) + (i > 0 ? itemGap : 0);
        // A changed size makes the body place its rows and tick boxes.
        checklistBody->setSize(bodyWidth, bodyHeight);
    }
    else
    {
        row = content.removeFromBottom(buttonRow);
        if (hasInput)
        {
            content.removeFromBottom(inputGap);
            inputEditor.setBounds(content.removeFromBottom(inputHeight));
        }
    }

    // The confirm button takes its width first; on a narrow card the cancel button shrinks to what
    // is left.
    const int confirmWidth = juce::jmin(row.getWidth(), buttonWidthFor(confirmButton.getButtonText()));
    confirmButton.setBounds(row.removeFromRight(confirmWidth));
    if (cancelButton.isVisible())
    {
        row.removeFromRight(buttonGap);
        cancelButton.setBounds(
            row.removeFromRight(juce::jmin(row.getWidth(), buttonWidthFor(cancelButton.getButtonText()))));
    }
}

void SorvaneModal::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backdropColour));

    const auto card = getCardBounds();
    const auto cardArea = card.toFloat();
    // A soft shadow from six layers, the widest and faintest first: alpha runs from 0.012 at i = 6
    // to 0.052 at i = 1 and adds up towards the card. Growing by i and moving down by i keeps each
    // top edge level with the card's, while the bottom reaches 2 * i below it, 12 at most.
    for (int i = 6; i >= 1; --i)
    {
        g.setColour(juce::Colours::black.withAlpha(0.012f + 0.008f * (float) (6 - i)));
        g.fillRoundedRectangle(cardArea.expanded((float) i).translated(0.0f, (float) i), cornerSize + (float) i);
    }
    g.setColour(juce::Colour(cardColour));
    g.fillRoundedRectangle(cardArea, cornerSize);
    g.setColour(juce::Colour(cardOutlineColour));
    // Half a pixel inwards puts the one pixel line on whole pixels inside the card's edge.
    g.drawRoundedRectangle(cardArea.reduced(0.5f), cornerSize, 1.0f);

    auto content = card.reduced(sideMargin, topMargin);
    g.setColour(kind == Warning ? juce::Colour(warningTitleColour) : juce::Colours::white);
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText(title, content.removeFromTop(titleBand), juce::Justification::centredLeft, true);

    content.removeFromTop(titleGap);
    const int rest = content.getHeight();
    // The message stops 8 pixels above the field or the button row. For a plain card 160 high, 112
    // remain inside the margins and 76 below the title; less the button row that is 40, so the
    // message gets 32. An Input card is 44 higher and gives those 44 to the field, so it also gets
    // 32.
    const int messageHeight =
        kind == Checklist
            ? juce::jmin(rest, extraMessageHeight() + 20)
            : juce::jmin(rest, juce::jmax(rest - buttonRow - (hasInput ? inputHeight + inputGap : 0), 28) - 8);
    g.setColour(juce::Colour(messageColour));
    g.setFont(textFont());
    // The scale of 1.0 forbids squeezing the letters; the text wraps up to the line limit instead.
    g.drawFittedText(message, content.removeFromTop(juce::jmax(0, messageHeight)), juce::Justification::topLeft,
                     kind == Checklist ? 3 : 10, 1.0f);
}
} // namespace halvek
