#pragma once

#include "ShotRegistry.h"

namespace sorvane::shot
{
// The kit sheet (--panel kit): every control of the editor's kit in its states, one titled
// section after another. Each *KitShots.cpp registers its own sections; `order` places them:
//   100 look-and-feel widgets          200 parameter knobs
//   300 buttons, switches, segments    400 gain meters
//   450 delay-time control             500 modal cards
//   600 loading overlay                700 corner icon buttons
//   800 glass highlight
struct RegisterKitSection
{
    RegisterKitSection(int order, juce::String title,
                       std::function<std::unique_ptr<juce::Component>(ShotContext&)> make);
};

// A section's content: components side by side with a caption under each, wrapping into a new
// row past `maxWidth`. Its own size follows what is added.
class KitCells : public juce::Component
{
public:
    explicit KitCells(int maxWidth = 1066) : maxWidth(maxWidth) {}

    // Shows `item` at w x h with `caption` under it; returns the item for further setup.
    template <typename ComponentType>
    ComponentType& add(std::unique_ptr<ComponentType> item, const juce::String& caption, int w, int h)
    {
        auto& ref = *item;
        place(std::move(item), caption, w, h);
        return ref;
    }

    // Starts a new row even when the current one has room.
    void newRow();

    void paint(juce::Graphics& g) override;

    static constexpr int gap = 16;
    static constexpr int captionHeight = 18;

private:
    void place(std::unique_ptr<juce::Component> item, const juce::String& caption, int w, int h);

    struct Cell
    {
        std::unique_ptr<juce::Component> item;
        juce::String caption;
    };
    std::vector<Cell> cells;
    int maxWidth;
    int x = 0, rowTop = 0, rowHeight = 0;
};

// Fills a component with a colour, with an optional line of text at the top left: a stand-in
// window behind overlays, or a card under a small control, which it can hold centred.
class KitBackdrop : public juce::Component
{
public:
    explicit KitBackdrop(juce::Colour colour = juce::Colour(0xff14161a), juce::String text = {})
        : colour(colour), text(std::move(text))
    {
    }

    // Keeps `item` at w x h in the middle of the backdrop; returns it for further setup.
    template <typename ComponentType> ComponentType& holdCentred(std::unique_ptr<ComponentType> item, int w, int h)
    {
        auto& ref = *item;
        item->setSize(w, h);
        addAndMakeVisible(*item);
        held.push_back(std::move(item));
        resized();
        return ref;
    }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Colour colour;
    juce::String text;
    std::vector<std::unique_ptr<juce::Component>> held;
};
} // namespace sorvane::shot
