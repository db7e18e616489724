/*
 * Shows a polled gain reduction as a bar filled from the top down. Each timer tick reads the
 * source, smooths the value in one direction only and converts it to whole rows; the bar is
 * repainted only if that count changed. paint() uses the same row calculation, so what is compared
 * is what is drawn.
 */
#include "ui/shell/GainReductionMeter.h"

#include <cmath>

namespace halvek
{
namespace
{
const juce::Colour titleColour{0xffcccccc};
const juce::Colour scaleTextColour{0xff888888};
const juce::Colour barColour{0xff1c2027};
const juce::Colour fillColour{0xffcccc00};
const juce::Colour tickColour{0x66888888};
constexpr float titleFontHeight = 12.0f;
constexpr float scaleFontHeight = 9.0f;
constexpr int headerHeight = 18;
constexpr float fullScaleDb = 15.0f;
constexpr float release = 0.85f;
} // namespace

GainReductionMeter::GainReductionMeter()
{
    setOpaque(false);
    startTimerHz(30);
}

GainReductionMeter::~GainReductionMeter()
{
    stopTimer();
}

void GainReductionMeter::setValueSource(std::function<float()> source)
{
    valueSource = std::move(source);
}

void GainReductionMeter::timerCallback()
{
    const float v = valueSource ? valueSource() : 0.0f;
    rawValue = v;
    // More reduction is a lower number, so a drop is taken at once and a rise is eased. From -10
    // dB with the source back at 0, the next ticks show -8.5 and then about -7.2.
    shownValue = v < shownValue ? v : shownValue * release + v * (1.0f - release);
    const int rows = drawnRows();
    if (rows == shownRows)
        return;
    shownRows = rows;
    repaint(getBarBounds());
}

int GainReductionMeter::drawnRows() const
{
    if (shownValue > 0.0f)
        return 0;
    // Reduction beyond 15 dB fills the bar and no more; -7.5 dB fills 50 of 100 rows.
    return (int) (juce::jmin(-shownValue, fullScaleDb) / fullScaleDb * (float) getBarBounds().getHeight());
}

juce::Rectangle<int> GainReductionMeter::getBarBounds() const
{
    const int header = juce::jmin(getHeight(), headerHeight);
    const int available = juce::jmax(getHeight() - header - 8, 0);
    // The 8 px taken off above leave 4 px between header and bar. A height of 200 gives 174
    // available and a bar of 157 rows; 26 px or less gives an empty bar.
    const int barHeight = (int) std::round(0.9 * available);
    return {getWidth() / 2 - 4, header + 4, 8, barHeight};
}

void GainReductionMeter::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int header = juce::jmin(getHeight(), headerHeight);
    const float centre = (float) w / 2.0f;

    const juce::String title("GR");
    const juce::Font titleFont(titleFontHeight);
    const float titleWidth = titleFont.getStringWidthFloat(title);
    const float titleLeft = centre - titleWidth / 2.0f;
    g.setFont(titleFont);
    g.setColour(titleColour);
    g.drawText(title, juce::Rectangle<float>(titleLeft, 0.0f, titleWidth + 2.0f, (float) header),
               juce::Justification::centredLeft, false);
    g.setFont(juce::Font(scaleFontHeight));
    g.setColour(scaleTextColour);
    g.drawText("dB", juce::Rectangle<float>(titleLeft + titleWidth + 6.0f, (float) header - 12.0f, 24.0f, 12.0f),
               juce::Justification::bottomLeft, false);

    const auto bar = getBarBounds();
    const int barHeight = bar.getHeight();
    g.setColour(barColour);
    g.fillRoundedRectangle(bar.toFloat(), 2.0f);

    g.setColour(fillColour);
    g.fillRect(bar.withHeight(drawnRows()));

    // Ticks go over the fill so that they stay visible through it. At 157 rows they fall at 52 and
    // 104; 15 dB lands on the bar's end, where the loop stops without a mark.
    for (int db : {5, 10, 15})
    {
        const int depth = (int) ((float) db * (float) barHeight / fullScaleDb);
        if (depth >= barHeight)
            break;
        const int y = bar.getY() + depth;
        g.setColour(tickColour);
        g.drawHorizontalLine(y, (float) bar.getX(), centre + 3.0f);
        g.setColour(scaleTextColour);
        g.drawText("-" + juce::String(db),
                   juce::Rectangle<float>(centre + 8.0f, (float) y - 6.0f, (float) w - centre - 8.0f, 12.0f),
                   juce::Justification::centredLeft, false);
    }
}
} // namespace halvek
