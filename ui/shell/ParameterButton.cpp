/*
 * Shows a list of choices as segments or, when there are too many, as a combo box; the number of
 * choices decides this once, at construction. The combo box exists in both modes. A segment click
 * is passed to it through selectionClicked, and its onChange handler updates selectedIndex and
 * repaints. In combo mode that handler also writes the value slider.
 */
#include "ui/shell/ParameterButton.h"

#include "ui/shell/SegmentFill.h"

namespace halvek
{
namespace
{
// More choices than this do not fit as segments.
constexpr int maxSegments = 8;
constexpr int comboMaxHeight = 28;
} // namespace

ParameterButton::ParameterButton(const juce::String& name, const juce::StringArray& choiceTexts, int initialIndex)
    : ChoiceControl(name, choiceTexts, initialIndex), comboMode(choiceTexts.size() > maxSegments)
{
    // Item ids start at 1 because 0 means "nothing selected" to a combo box; the code elsewhere
    // works with the zero-based index.
    for (int i = 0; i < choices.size(); ++i)
        comboBox.addItem(choices[i], i + 1);
    comboBox.setSelectedItemIndex(initialIndex, juce::dontSendNotification);
    comboBox.onChange = [this]
    {
        const int index = comboBox.getSelectedItemIndex();
        if (comboMode)
            valueSlider.setValue(valueForIndex(index), juce::sendNotificationSync);
        // Compared after the synchronous slider write, so against selectedIndex as that write left
        // it.
        if (index != selectedIndex)
        {
            selectedIndex = index;
            repaint();
        }
    };
    if (comboMode)
        addAndMakeVisible(comboBox);
    else
    {
        comboBox.setInterceptsMouseClicks(false, false);
        addChildComponent(comboBox);
    }
}

ParameterButton::~ParameterButton() = default;

void ParameterButton::setVertical(bool shouldBeVertical)
{
    if (vertical == shouldBeVertical)
        return;
    vertical = shouldBeVertical;
    repaint();
}

// Only the outer ends are rounded: of three segments side by side, 0 gets the left corners, 1 none
// and 2 the right ones.
int ParameterButton::cornersOf(int index) const
{
    const int last = choices.size() - 1;
    if (vertical)
        return index == 0 ? topCorners : (index == last ? bottomCorners : noCorners);
    if (last == 0)
        return allCorners;
    return index == 0 ? leftCorners : (index == last ? rightCorners : noCorners);
}

void ParameterButton::selectionClicked(int index)
{
    comboBox.setSelectedItemIndex(index, juce::sendNotificationSync);
}

void ParameterButton::selectionFollowedValue(int index)
{
    // Silent, since a notification would run onChange and write the value back to the slider it
    // came from.
    if (comboMode)
        comboBox.setSelectedItemIndex(index, juce::dontSendNotification);
}

void ParameterButton::resized()
{
    // Runs first, because the label's height is read below.
    ChoiceControl::resized();
    if (!comboMode)
    {
        comboBox.setBounds({});
        return;
    }
    const int w = getWidth();
    const int labelHeight = nameLabel.getHeight();
    // Centres the box under the label with 4 pixels kept free above and below. At height 80 with a
    // 20 pixel label, space is 52, the box is 28 high and starts at 20 + 26 - 14 + 4 = 36.
    const int space = juce::jmax(getHeight() - labelHeight - 8, 0);
    const int height = juce::jmin(space, comboMaxHeight);
    comboBox.setBounds(2, labelHeight + space / 2 - height / 2 + 4, w < 5 ? 0 : w - 4, height);
}
} // namespace halvek
