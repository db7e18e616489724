// The EQ editors: the curve as the detail panel shows it and the band rack as a rack column shows
// it, on a slot with a low cut, a bell boost and a high shelf, and the EQ's output in the analyser.

#include "ShotEq.h"
#include "ShotRegistry.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/fx/EqModule.h"
#include "ui/chain/ChainEditing.h"
#include "ui/chain/EqCurveEditor.h"
#include "ui/chain/EqRackPanel.h"

#include <array>

namespace
{
constexpr int shownSlot = 0;

// The three bands, with the slot switched on or off.
void shapeBands(SorvaneAudioProcessor& processor, bool bypassed)
{
    sorvane::shot::shapeEqBands(processor, shownSlot);
    halvek::setParameterValue(&processor.apvts, slotEnableParamId(shownSlot), bypassed ? 0.0f : 1.0f);
}

// Plays a second of guitar-like noise (falling 6 dB an octave above 200 Hz) through a real EQ
// bound to the slot's store, so its analyser FIFO holds the EQ's output.
void feedAnalyser(SorvaneAudioProcessor& processor, halvek::EqModule& eq)
{
    constexpr int block = 512;
    eq.prepare(block, 48000.0);
    processor.bindEqStore(shownSlot, &eq);
    juce::Random random(7);
    float low = 0.0f;
    std::vector<float> left(block), right(block);
    for (int n = 0; n < 8; ++n)
    {
        for (int i = 0; i < block; ++i)
        {
            low += 0.03f * (random.nextFloat() * 2.0f - 1.0f - low);
            left[(size_t) i] = right[(size_t) i] = 0.9f * low + 0.02f * (random.nextFloat() * 2.0f - 1.0f);
        }
        float* channels[] = {left.data(), right.data()};
        eq.process(channels, 2, block);
    }
}

struct CurveShot : juce::Component
{
    CurveShot(SorvaneAudioProcessor& processor, bool bypassed, bool noBands)
        : editor(processor.apvts, processor.eqStores[shownSlot], shownSlot)
    {
        if (!noBands)
            shapeBands(processor, bypassed);
        feedAnalyser(processor, eq);
        editor.setEnableParamId(slotEnableParamId(shownSlot));
        editor.setTransparentBackground(true);
        addAndMakeVisible(editor);
        setSize(1066, 200);
        editor.update();
        if (!noBands)
            editor.selectBand(1);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff2a2a2a));
        g.setColour(juce::Colour(0xff555555));
        g.drawLine(0.0f, 0.0f, (float) getWidth(), 0.0f, 2.0f);
    }
    void resized() override { editor.setBounds(getLocalBounds()); }

    halvek::EqModule eq;
    halvek::EqCurveEditor editor;
};

// Band racks on rack-column cards: a column of the usual width, a wider one (three knobs a row)
// with one band switched off, and an EQ without bands.
struct RackShot : juce::Component
{
    explicit RackShot(SorvaneAudioProcessor& processor)
        : narrow(processor.apvts, processor.eqStores[shownSlot], shownSlot),
          wide(processor.apvts, processor.eqStores[shownSlot], shownSlot),
          empty(processor.apvts, processor.eqStores[emptySlot], emptySlot)
    {
        shapeBands(processor, false);
        halvek::setParameterValue(&processor.apvts, eqBandOnParamId(shownSlot, 2), 0.0f);
        for (auto* rack : racks())
        {
            rack->rebuild();
            addAndMakeVisible(rack);
        }
        int width = gap;
        for (int w : widths)
            width += w + gap;
        setSize(width, rackHeight + 2 * margin);
    }

    static constexpr int emptySlot = 1;
    static constexpr int widths[] = {153, 253, 153};
    static constexpr int gap = 10;
    static constexpr int margin = 8;
    static constexpr int rackHeight = 401; // a 550-high column less its header

    std::array<halvek::EqRackPanel*, 3> racks() { return {&narrow, &wide, &empty}; }

    juce::Rectangle<int> column(int i) const
    {
        int x = gap;
        for (int k = 0; k < i; ++k)
            x += widths[k] + gap;
        return {x, 0, widths[i], getHeight()};
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff14161a));
        for (int i = 0; i < 3; ++i)
        {
            const auto card = column(i).toFloat().reduced(0.5f);
            g.setColour(juce::Colour(0xff242830));
            g.fillRoundedRectangle(card, 8.0f);
            g.setColour(juce::Colour(0xff3a3f48));
            g.drawRoundedRectangle(card, 8.0f, 1.0f);
        }
    }

    void resized() override
    {
        for (int i = 0; i < 3; ++i)
            racks()[(size_t) i]->setBounds(column(i).getX() + 6, margin, widths[i] - 12, rackHeight);
    }

    halvek::EqRackPanel narrow, wide, empty;
};

const sorvane::shot::RegisterPanel curve{
    "eqcurve",
    "the EQ curve editor as the detail panel shows it (--bypassed: the slot switched off; --empty: no bands)",
    [](sorvane::shot::ShotContext& context) -> std::unique_ptr<juce::Component> {
        return std::make_unique<CurveShot>(context.processor(), context.hasFlag("--bypassed"),
                                           context.hasFlag("--empty"));
    }};

const sorvane::shot::RegisterPanel rack{"eqrack",
                                        "EQ band racks: a rack column, a wider one with a band off, an empty EQ",
                                        [](sorvane::shot::ShotContext& context) -> std::unique_ptr<juce::Component>
                                        { return std::make_unique<RackShot>(context.processor()); }};
} // namespace
