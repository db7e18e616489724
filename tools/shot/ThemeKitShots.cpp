// Kit sheet: JUCE's own widgets as the theme draws them.

#include "KitSheet.h"

namespace
{
using sorvane::shot::KitCells;

// The "pillStyle" property is set only for pills, so a plain button does not carry it at all.
std::unique_ptr<juce::TextButton> button(const juce::String& text, bool pill, juce::Button::ButtonState state)
{
    auto b = std::make_unique<juce::TextButton>(text);
    if (pill)
        b->getProperties().set("pillStyle", true);
    // Setting the state directly shows hover and press in a still picture, with no mouse involved.
    b->setState(state);
    return b;
}

// The context goes unused, so building this section does not make it create a processor.
std::unique_ptr<juce::Component> widgets(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<KitCells>();
    const std::pair<juce::Button::ButtonState, const char*> states[] = {{juce::Button::buttonNormal, "normal"},
                                                                        {juce::Button::buttonOver, "hovered"},
                                                                        {juce::Button::buttonDown, "pressed"}};
    for (const auto& [state, name] : states)
        cells->add(button("Save", false, state), juce::String("text button, ") + name, 96, 30);
    for (const auto& [state, name] : states)
        cells->add(button("Rename", true, state), juce::String("pill, ") + name, 96, 30);
    // add returns a reference to the widget it was given, so each one can still be configured
    // after it has been handed to the sheet.
    auto& toggled = cells->add(button("Bypass", true, juce::Button::buttonNormal), "pill, on", 96, 30);
    toggled.setClickingTogglesState(true);
    toggled.setToggleState(true, juce::dontSendNotification);
    auto& large = cells->add(button("Larger text", true, juce::Button::buttonNormal), "fontHeight 17", 112, 30);
    large.getProperties().set("fontHeight", 17);

    cells->newRow();
    auto& combo = cells->add(std::make_unique<juce::ComboBox>(), "combo box", 180, 30);
    // Item ids count up from 1, because a ComboBox reserves 0 for "nothing selected". "Factory
    // Bank" gets 1 and "My Bank" 2, so selecting id 1 below shows the first.
    combo.addItemList({"Factory Bank", "My Bank"}, 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    auto& label =
        cells->add(std::make_unique<juce::Label>("label", "Label set to 14 pt"), "label: drawn at 12", 180, 30);
    label.setFont(juce::Font(14.0f, juce::Font::bold));
    label.setJustificationType(juce::Justification::centredLeft);
    auto& own = cells->add(std::make_unique<juce::Label>("label", "Label at 15 pt"), "label: keeps its font", 180, 30);
    own.setFont(juce::Font(15.0f));
    auto& text = cells->add(std::make_unique<juce::TextEditor>(), "text editor", 180, 30);
    text.setText("Clean Lead");
    auto& empty = cells->add(std::make_unique<juce::TextEditor>(), "placeholder", 180, 30);
    // No text is set on this editor, since the placeholder is drawn only while it is empty.
    empty.setTextToShowWhenEmpty("Preset name", juce::Colour(0xff5a6068));
    cells->newRow();
    auto& disabled = cells->add(std::make_unique<juce::TextEditor>(), "disabled: no outline", 180, 30);
    disabled.setText("Disabled");
    disabled.setEnabled(false);
    auto& slider = cells->add(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                              "linear slider", 180, 30);
    // The range comes before the value because setValue constrains to the range in force. With 0
    // to 1 and no interval, 0.65 stays exact and puts the thumb 65 percent along the track.
    slider.setRange(0.0, 1.0);
    slider.setValue(0.65, juce::dontSendNotification);
    return cells;
}

const sorvane::shot::RegisterKitSection theme{100, "Look-and-feel", widgets};
} // namespace
