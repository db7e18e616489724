/*
 * Paints a segmented level bar and a dB readout beside a fader, fed by two separate paths. Fader
 * moves reach the owner through onGainChanged, while setGain() moves the same fader silently. The
 * 30 Hz timer reads the level source, derives a decaying peak from it and repaints the bar only
 * when its count of lit rows changes. paint() works from the stored peak and the fader's value and
 * does not call the source.
 */
#include "ui/shell/GainMeterStrip.h"

#include "core/TypedNumber.h"
#include "storage/SkinManager.h"

#include <cmath>

namespace halvek
{
namespace
{
const juce::Colour stripColour{0xff1e1e1e};
const juce::Colour barColour{0xff111111};
const juce::Colour greenColour{0xff00cc44};
const juce::Colour yellowColour{0xffcccc00};
const juce::Colour redColour{0xffff2200};
const juce::Colour valueTextColour{0xffdddddd};
const juce::String minusInfinityText{juce::CharPointer_UTF8("-\xe2\x88\x9e dB")};
constexpr juce::juce_wchar infinitySign = 0x221e;
constexpr float titleFontHeight = 11.0f;
constexpr float valueFontHeight = 12.0f;
constexpr int titleHeight = 18;
constexpr int valueHeight = 28;
constexpr int faderInset = 12;
constexpr int barWidth = 8;
constexpr int segments = 20;
constexpr double minGainDb = -100.0;
constexpr double maxGainDb = 30.0;
// Applied per tick, so about -1.4 dB each time and 42 dB a second at 30 Hz: a full-scale peak
// takes some 57 ticks, nearly two seconds, to sink to silentPeak.
constexpr float peakFall = 0.85f;
constexpr float silentPeak = 0.0001f;
} // namespace

GainMeterStrip::GainMeterStrip(const juce::String& title, bool onRight) : meterOnRight(onRight)
{
    titleLabel.setText(title, juce::dontSendNotification);
    titleLabel.setJustificationType(juce::Justification::centred);
    titleLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont(juce::Font(titleFontHeight));
    addAndMakeVisible(titleLabel);

    fader.setSliderStyle(juce::Slider::LinearVertical);
    fader.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    fader.setRange(minGainDb, maxGainDb, 0.1);
    // The skew is worked out from the range in force, so this must follow setRange(). It puts 0 dB
    // at mid-travel although the range runs from -100 to 30.
    fader.setSkewFactorFromMidPoint(0.0);
    fader.setValue(0.0, juce::dontSendNotification);
    fader.setColour(juce::Slider::thumbColourId, juce::Colour(0xffcccccc));
    fader.setColour(juce::Slider::trackColourId, juce::Colour(0xff555555));
    fader.setColour(juce::Slider::backgroundColourId, juce::Colour(0xff333333));
    fader.valueFromTextFunction = [](const juce::String& text) { return gainFromText(text); };
    fader.onValueChange = [this]
    {
        // The strip paints the value text itself, so the slider's own repaint would leave the old
        // number standing.
        repaint();
        if (onGainChanged)
            onGainChanged((float) fader.getValue());
    };
    addAndMakeVisible(fader);

    startTimerHz(30);
}

GainMeterStrip::~GainMeterStrip()
{
    stopTimer();
}

void GainMeterStrip::setLevelSource(std::function<float()> source)
{
    levelSource = std::move(source);
}

void GainMeterStrip::setGain(float gainDb)
{
    // The slider limits the value to its range and snaps it to 0.1 dB, so getGain() may differ
    // slightly from what was passed.
    fader.setValue(gainDb, juce::dontSendNotification);
    repaint();
}

float GainMeterStrip::getGain() const
{
    return (float) fader.getValue();
}

int GainMeterStrip::litHeight(float shownPeak, int barHeight)
{
    // The floor keeps log10 away from zero (silence becomes -200 dB). The 66 dB span then maps
    // onto the bar: a peak of 1.0 gives 60/66, which is 181 of 200 rows.
    const float db = 20.0f * std::log10(juce::jmax(shownPeak, 1.0e-10f));
    return (int) (juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 66.0f) * (float) barHeight);
}

juce::String GainMeterStrip::gainText(double gainDb)
{
    return gainDb <= minGainDb ? minusInfinityText : juce::String(gainDb, 1) + " dB";
}

double GainMeterStrip::gainFromText(const juce::String& text)
{
    const auto t = text.trim();
    // Infinity needs its leading minus to mean the bottom of the range. Other text is cut at its
    // unit, so "-12.5 dB" hands "-12.5 " to typedNumber().
    if (t.startsWithChar('-') && (t.containsChar(infinitySign) || t.containsIgnoreCase("inf")))
        return minGainDb;
    const int unit = t.indexOfIgnoreCase("dB");
    return typedNumber(unit >= 0 ? t.substring(0, unit) : t);
}

juce::Rectangle<int> GainMeterStrip::getMeterBounds() const
{
    // The height is negative when the strip is under 46 px tall, so drawnLevel() and paint() test
    // it before use.
    return {meterOnRight ? getWidth() - 10 : 2, titleHeight, barWidth, getHeight() - titleHeight - valueHeight};
}

void GainMeterStrip::timerCallback()
{
    if (levelSource)
        level = levelSource();
    // Jumps up at once and falls by a fixed factor per tick, but never below the level just read:
    // a steady signal holds a steady bar instead of blinking between its level and 85 % of it.
    peak = juce::jmax(level, peak * peakFall);
    const int drawn = drawnLevel();
    if (drawn == shownLevel)
        return;
    shownLevel = drawn;
    repaint(getMeterBounds());
}

int GainMeterStrip::drawnLevel() const
{
    const int height = getMeterBounds().getHeight();
    return height > 0 && peak > silentPeak ? litHeight(peak, height) : -1;
}

void GainMeterStrip::paint(juce::Graphics& g)
{
    const auto* skin = SkinManager::getInstance().getActiveSkin();
    const bool overImage = skin != nullptr && skin->backgroundImage.isNotEmpty();
    g.fillAll(stripColour.withAlpha(overImage ? skin->panelAlpha : 1.0f));

    const auto bar = getMeterBounds();
    const int height = bar.getHeight();
    if (height > 0)
    {
        g.setColour(barColour);
        g.fillRoundedRectangle(bar.toFloat(), 2.0f);

        if (peak > silentPeak)
        {
            const int lit = litHeight(peak, height);
            for (int row = height - lit; row < height; ++row)
            {
                // The colour belongs to the row, not to the peak. In a 100-row bar, row 40 (r =
                // 0.6) is green, row 20 (0.8) yellow and row 10 (0.9) halfway from yellow to red.
                const float r = 1.0f - (float) row / (float) height;
                auto colour = greenColour;
                if (r >= 0.8f)
                    colour = yellowColour.interpolatedWith(redColour, (r - 0.8f) / 0.2f);
                else if (r >= 0.6f)
                    colour = greenColour.interpolatedWith(yellowColour, (r - 0.6f) / 0.2f);
                g.setColour(colour);
                g.fillRect(bar.getX(), bar.getY() + row, barWidth, 1);
            }

            g.setColour(barColour);
            for (int k = 1; k < segments; ++k)
                g.fillRect(bar.getX(), bar.getY() + (height * k) / segments, barWidth, 1);
        }
    }

    const int textHeight = juce::jmin(getHeight(), valueHeight);
    g.setColour(valueTextColour);
    g.setFont(juce::Font(valueFontHeight));
    g.drawText(gainText(fader.getValue()), 0, getHeight() - textHeight, getWidth(), textHeight,
               juce::Justification::centredTop, true);
}

void GainMeterStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int inset = juce::jmin(w, faderInset);
    titleLabel.setBounds(0, 0, w, juce::jmin(h, titleHeight));
    const int below = juce::jmax(h - titleHeight, 0);
    // Leaves the same height as getMeterBounds(), so fader and bar line up: 300 px gives both 254.
    // The inset covers the 8 px bar and 2 px on either side of it.
    fader.setBounds(meterOnRight ? 0 : inset, titleLabel.getHeight(), w - inset,
                    below - juce::jmin(below, valueHeight));
}
} // namespace halvek
