/*
 * Keeps the view state of an EQ curve editor and turns mouse gestures into parameter changes. Band
 * settings and analyser samples are read from the EqBankStore, while edits go out as host
 * parameter writes. The timer drives update, which drains the analyser, moves the band panel with
 * its node and repaints when something has changed. A press on a node selects it and arms a drag;
 * a release without movement schedules a delayed toggle, which a double click cancels through
 * clickCounter. PlotArea maps between pixels and values for both drawing positions and gestures.
 */
#include "ui/chain/EqCurveEditor.h"

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "modules/fx/EqDesign.h"
#include "ui/chain/PopupClick.h"

#include <cmath>

namespace halvek
{
namespace
{
constexpr float minFrequency = 20.0f;
constexpr float frequencySpan = 1000.0f; // 20 Hz .. 20 kHz
constexpr float gainRange = 24.0f;
constexpr float nodeReach = 12.6f;
constexpr int dragThreshold = 4;
constexpr int analyserChunk = 2048;
// A FIFO that the audio thread keeps filling is read this many chunks at most per tick.
constexpr int maxChunksPerTick = EqBankStore::Analyser::capacity / analyserChunk + 2;
constexpr float spectrumFallDb = 2.5f;
// A Hann-windowed sine of amplitude A peaks at A x fftSize / 4 in its bin: so a full-scale sine
// reads 0 dB.
constexpr float binScale = (float) (EqCurveEditor::fftSize / 4);
constexpr float hintReach = 9.0f;
constexpr float edgeCutShare = 0.08f; // clicks this close to an edge add a cut
constexpr float newBandQ = 0.707f;
constexpr float wheelQRate = 1.5f;
constexpr float minQ = 0.1f, maxQ = 10.0f;
constexpr int panelGap = 17;
constexpr int panelFlipOffset = 135;
} // namespace

//==============================================================================
float EqCurveEditor::PlotArea::xForFrequency(float hz) const
{
    const float f = juce::jlimit(minFrequency, minFrequency * frequencySpan, hz);
    return left + std::log(f / minFrequency) / std::log(frequencySpan) * width;
}

// The inverse of xForFrequency: with the same plot, 208 gives back 200 Hz. The width is held to at
// least 1 to avoid dividing by zero before the editor has a size.
float EqCurveEditor::PlotArea::frequencyForX(float x) const
{
    const float t = juce::jlimit(0.0f, 1.0f, (x - left) / std::max(width, 1.0f));
    return minFrequency * std::pow(frequencySpan, t);
}

// 0 dB is the middle line and positive gain goes up: with top 10 and height 200, +12 dB lies at
// 110 - 50 = 60.
float EqCurveEditor::PlotArea::yForGain(float db) const
{
    const float g = juce::jlimit(-gainRange, gainRange, db);
    return top + height / 2 - (g / gainRange) * height / 2;
}

float EqCurveEditor::PlotArea::gainForY(float y) const
{
    return juce::jlimit(-gainRange, gainRange, (top + height / 2 - y) / std::max(height / 2, 1.0f) * gainRange);
}

bool EqCurveEditor::PlotArea::contains(juce::Point<float> p) const
{
    return p.x >= left && p.x <= right() && p.y >= top && p.y <= bottom();
}

//==============================================================================
EqCurveEditor::EqCurveEditor(juce::AudioProcessorValueTreeState& state, EqBankStore& bankStore, int slotIndex)
    : parameters(&state), slot(juce::jlimit(0, 7, slotIndex)), store(&bankStore)
{
    // A Hann window fades both ends of the sample block to zero, so the cut at its ends does not
    // smear across the spectrum.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] =
            0.5f * (1.0f - std::cos(juce::MathConstants<float>::twoPi * (float) i / (float) (fftSize - 1)));
    spectrumDb.fill(spectrumFloorDb);

    setInterceptsMouseClicks(true, true);
    bandPanel = std::make_unique<BandEditPanel>(*this);
    addChildComponent(*bandPanel);
    startTimerHz(timerHz);
}

EqCurveEditor::~EqCurveEditor()
{
    stopTimer();
}

void EqCurveEditor::setEnableParamId(const juce::String& id)
{
    enableParamId = id;
    repaint();
}

void EqCurveEditor::setTransparentBackground(bool transparent)
{
    if (transparent == transparentBackground)
        return;
    transparentBackground = transparent;
    repaint();
}

//==============================================================================
void EqCurveEditor::timerCallback()
{
    // A hidden editor does no work and leaves the analyser FIFO unread.
    if (isShowing())
        update();
}

void EqCurveEditor::update()
{
    // Runs first because it also loads sampleRate, which the comparison below uses.
    const bool spectrumMoved = updateAnalyser();
    if (selectedBand >= 0)
    {
        // The band may have been removed by something other than this editor, so the selection is
        // checked on each update.
        if (eqBandExists(*store, selectedBand))
        {
            bandPanel->refresh();
            positionBandPanel();
        }
        else
        {
            clearSelection();
        }
    }
    const int version = store->version.load(std::memory_order_relaxed);
    const bool enabled = isSlotEnabled();
    if (!spectrumMoved && version == shownVersion && enabled == shownEnabled && sampleRate == shownRate)
        return;
    shownVersion = version;
    shownEnabled = enabled;
    shownRate = sampleRate;
    repaint();
}

// Returns whether the spectrum looks different from the last tick, so that update can skip the
// repaint.
bool EqCurveEditor::updateAnalyser()
{
    sampleRate = store->analyser.sampleRate.load(std::memory_order_relaxed);

    // Straight into the ring, one contiguous stretch at a time.
    int received = 0;
    for (int chunk = 0; chunk < maxChunksPerTick; ++chunk)
    {
        // A read stops at the end of the ring. With 500 places left it takes at most 500 samples,
        // ringWrite wraps to 0 and the next round goes on from the start.
        const int room = std::min(analyserChunk, fftSize - ringWrite);
        const int n = store->popAnalyserSamples(ring.data() + ringWrite, room);
        if (n <= 0)
            break;
        received += n;
        ringWrite = (ringWrite + n) % fftSize;
    }

    if (received == 0)
    {
        bool sinking = false;
        for (auto& level : spectrumDb)
        {
            // Noted before the level is lowered, so the tick that brings the last bin down to the
            // floor still repaints; after that an idle analyser causes no more.
            sinking = sinking || level > spectrumFloorDb;
            level = std::max(level - spectrumFallDb, spectrumFloorDb);
        }
        return sinking && hasSpectrum;
    }

    // ringWrite is the next place to be overwritten and so holds the oldest sample; starting there
    // puts the block in time order.
    for (int i = 0; i < fftSize; ++i)
        fftData[(size_t) i] = ring[(size_t) ((ringWrite + i) % fftSize)] * window[(size_t) i];
    // The transform works in place on a buffer twice its size, so the second half is cleared of
    // the last result.
    std::fill(fftData.begin() + fftSize, fftData.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform(fftData.data(), false);

    for (int k = 0; k < spectrumBins; ++k)
    {
        // A sine of amplitude 0.1 reads -20 dB here. A magnitude of zero goes to the floor without
        // reaching the logarithm.
        const float m = fftData[(size_t) k] / binScale;
        const float level = m > 0.0f ? std::max(20.0f * std::log10(m), spectrumFloorDb) : spectrumFloorDb;
        auto& shown = spectrumDb[(size_t) k];
        // Rises at once and falls by a quarter of the difference: a bin shown at -20 with a new
        // level of -60 goes to -30.
        shown = level > shown ? level : shown + (level - shown) * 0.25f;
    }
    hasSpectrum = true;
    return true;
}

//==============================================================================
EqCurveEditor::PlotArea EqCurveEditor::plotArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    PlotArea p;
    p.left = 8.0f;
    p.width = std::max(w - 16.0f, 0.0f);
    // Each subtraction takes at most what is left, so the height cannot go negative. An editor 200
    // high gives 188, then 175 above the labels, then top 10 and height 171.
    float r = std::max(h - 12.0f, 0.0f);
    r -= std::min(r, 13.0f); // the strip for the frequency labels
    const float inset = std::min(r, 4.0f);
    p.top = 6.0f + inset;
    p.height = r - inset;
    return p;
}

juce::Rectangle<float> EqCurveEditor::powerButtonArea() const
{
    return {(float) getWidth() - 30.0f, 8.0f, 22.0f, 22.0f};
}

bool EqCurveEditor::isCutBand(int band) const
{
    const int type = store->bands[(size_t) band].type.load(std::memory_order_relaxed);
    return type == (int) EqBandType::LowCut || type == (int) EqBandType::HighCut;
}

juce::Point<float> EqCurveEditor::nodePosition(int band) const
{
    const auto p = plotArea();
    if (band < 0 || band >= eqBandCount)
        return {};
    const auto& b = store->bands[(size_t) band];
    // Cut bands sit on the 0 dB line whatever gain is stored, since dragging does not write their
    // gain.
    const float gain = isCutBand(band) ? 0.0f : b.gainDb.load(std::memory_order_relaxed);
    return {p.xForFrequency(b.freq.load(std::memory_order_relaxed)), p.yForGain(gain)};
}

int EqCurveEditor::bandAt(juce::Point<float> point) const
{
    // The nearest node within reach; of nodes on one spot the last drawn, which lies on top.
    int nearest = -1;
    // Starts at the reach, so nodes further away than that are never picked.
    float nearestDistance = nodeReach;
    for (int b = 0; b < eqBandCount; ++b)
    {
        if (!eqBandExists(*store, b))
            continue;
        if (const float d = nodePosition(b).getDistanceFrom(point); d <= nearestDistance)
        {
            nearest = b;
            nearestDistance = d;
        }
    }
    return nearest;
}

float EqCurveEditor::responseDbAt(float hz) const
{
    return eqResponseDb(*store, hz, sampleRate);
}

BiquadCoefficients EqCurveEditor::bandCoefficients(int band) const
{
    const auto& b = store->bands[(size_t) band];
    return designBiquad(b.type.load(std::memory_order_relaxed), b.freq.load(std::memory_order_relaxed),
                        b.gainDb.load(std::memory_order_relaxed), b.q.load(std::memory_order_relaxed), sampleRate);
}

float EqCurveEditor::sectionDb(const BiquadCoefficients& c, float hz) const
{
    // The lower limit keeps the logarithm finite: a magnitude of 0 would give -120 dB, which is
    // then raised to -100.
    const double magnitude = std::max(biquadMagnitude(c, hz, sampleRate), 1e-6);
    return (float) std::max(20.0 * std::log10(magnitude), -100.0);
}

float EqCurveEditor::bandResponseDb(int band, float hz) const
{
    if (band < 0 || band >= eqBandCount)
        return 0.0f;
    return sectionDb(bandCoefficients(band), hz);
}

float EqCurveEditor::spectrumLevelAt(float hz) const
{
    // Blends the two bins around the frequency: position 10.25 with -40 and -36 dB in bins 10 and
    // 11 gives -39. At the last bin i and j are equal, so the read stays inside the array.
    const double p = (double) hz / sampleRate * fftSize;
    const int i = juce::jlimit(0, spectrumBins - 1, (int) p);
    const int j = std::min(i, spectrumBins - 2) + 1;
    const float fraction = (float) juce::jlimit(0.0, 1.0, p - i);
    return spectrumDb[(size_t) i] + (spectrumDb[(size_t) j] - spectrumDb[(size_t) i]) * fraction;
}

// Without an Enable id, or with one the tree does not know, the slot counts as enabled.
bool EqCurveEditor::isSlotEnabled() const
{
    if (enableParamId.isEmpty())
        return true;
    if (auto* value = parameters->getRawParameterValue(enableParamId))
        return value->load() > 0.5f;
    return true;
}

//==============================================================================
void EqCurveEditor::writeParameter(const juce::String& id, float plainValue)
{
    writeParameterAsGesture(*parameters, id, plainValue);
}

void EqCurveEditor::selectBand(int band)
{
    // The same band needs only its panel moved, so mouse moves over a selected node do not bind
    // the panel again.
    if (band == selectedBand)
    {
        positionBandPanel();
        return;
    }
    selectedBand = band;
    bandPanel->setBand(band);
    positionBandPanel();
    repaint();
}

void EqCurveEditor::clearSelection()
{
    selectedBand = -1;
    bandPanel->setBand(-1);
    repaint();
}

void EqCurveEditor::toggleBand(int band)
{
    toggleEqBand(*parameters, *store, slot, band);
    repaint();
}

void EqCurveEditor::removeBand(int band)
{
    removeEqBand(*parameters, slot, band);
    // The selection is cleared here at once instead of at the next timer update.
    if (band == selectedBand)
        clearSelection();
    repaint();
}

void EqCurveEditor::toggleSlotEnabled()
{
    if (enableParamId.isEmpty())
        return;
    if (auto* value = parameters->getRawParameterValue(enableParamId))
        writeParameter(enableParamId, value->load() > 0.5f ? 0.0f : 1.0f);
    repaint();
}

void EqCurveEditor::positionBandPanel()
{
    if (selectedBand < 0 || !eqBandExists(*store, selectedBand))
    {
        bandPanel->setVisible(false);
        return;
    }
    const auto p = plotArea();
    const auto node = nodePosition(selectedBand);
    float x = node.x + (float) panelGap;
    // The panel goes 17 pixels right of the node, or left of it when there is no room. With the
    // plot's right edge at 392, a node at 200 puts it at 217, while a node at 300 reaches 435 and
    // puts it at 165.
    if (node.x + (float) panelFlipOffset > p.right() - 2.0f)
        x = node.x - (float) panelFlipOffset;
    const float raised = node.y - BandEditPanel::panelHeight / 2.0f;
    // Centred on the node and held above the bottom edge; a node near the top then fixes it 2
    // pixels below the top edge.
    float y = std::min(raised, p.bottom() - (float) (BandEditPanel::panelHeight + 2));
    if (raised < p.top + 2.0f)
        y = p.top + 2.0f;
    bandPanel->setBounds(juce::roundToInt(x), juce::roundToInt(y), BandEditPanel::panelWidth,
                         BandEditPanel::panelHeight);
    bandPanel->setVisible(true);
    bandPanel->toFront(false);
}

void EqCurveEditor::resized()
{
    positionBandPanel();
}

//==============================================================================
void EqCurveEditor::mouseMove(const juce::MouseEvent& e)
{
    const auto point = e.position;
    const int oldHover = hoverBand;
    const bool oldPowerHover = powerHover;
    const bool hintWasVisible = addHintVisible;

    hoverBand = bandAt(point);
    powerHover = powerButtonArea().contains(point);
    // Passing over another node while a value is typed leaves the panel with the band it is for.
    if (hoverBand >= 0 && !bandPanel->isTyping())
        selectBand(hoverBand);

    addHintVisible = false;
    const auto p = plotArea();
    // The add marker needs a free band and a pointer inside the plot, off the nodes and the power
    // button. It appears within 9 pixels of the curve and snaps to the curve's height.
    if (hoverBand < 0 && !powerHover && p.contains(point) && firstFreeEqBand(*store) >= 0)
    {
        const float curveY = p.yForGain(responseDbAt(p.frequencyForX(point.x)));
        if (std::abs(point.y - curveY) <= hintReach)
        {
            addHintVisible = true;
            hintPoint = {point.x, curveY};
        }
    }

    // A marker that was visible repaints even if it still is, because it moves along with the
    // pointer.
    if (hoverBand != oldHover || powerHover != oldPowerHover || addHintVisible != hintWasVisible || hintWasVisible)
        repaint();
}

void EqCurveEditor::mouseExit(const juce::MouseEvent&)
{
    hoverBand = -1;
    powerHover = false;
    addHintVisible = false; // the marker follows the pointer; it does not stay behind when it leaves
    repaint();
}

void EqCurveEditor::mouseDown(const juce::MouseEvent& e)
{
    // Reset first, so the early returns below leave no band armed for mouseDrag or mouseUp.
    dragBand = -1;
    dragging = false;

    if (powerButtonArea().contains(e.position))
    {
        toggleSlotEnabled();
        return;
    }
    if (const int band = bandAt(e.position); band >= 0)
    {
        selectBand(band);
        // A popup click selects the band but does not arm it, so it neither drags nor toggles.
        if (!isPopupMenuClick(e))
            dragBand = band;
        repaint();
        return;
    }
    if (isPopupMenuClick(e))
        return;
    if (addHintVisible)
    {
        addBandAt(hintPoint);
        return;
    }
    clearSelection();
}

void EqCurveEditor::addBandAt(juce::Point<float> point)
{
    const int band = firstFreeEqBand(*store);
    if (band < 0)
        return;
    const auto p = plotArea();
    const float t = (point.x - p.left) / std::max(p.width, 1.0f);
    // The position along the plot picks the type. In a plot 600 wide the outer 48 pixels on the
    // left add a low cut and those on the right a high cut; the middle adds a bell at about 632
    // Hz.
    const auto type = t < edgeCutShare          ? EqBandType::LowCut
                      : t > 1.0f - edgeCutShare ? EqBandType::HighCut
                                                : EqBandType::Bell;
    // Type, frequency, gain and Q are written before the band is marked used and on, so it does
    // not start with settings left in that place. A bell starts at 0 dB.
    writeParameter(eqBandTypeParamId(slot, band), (float) type);
    writeParameter(eqBandFreqParamId(slot, band), minFrequency * std::pow(frequencySpan, juce::jlimit(0.0f, 1.0f, t)));
    if (type == EqBandType::Bell)
        writeParameter(eqBandGainParamId(slot, band), 0.0f);
    writeParameter(eqBandQParamId(slot, band), newBandQ);
    writeParameter(eqBandUsedParamId(slot, band), 1.0f);
    writeParameter(eqBandOnParamId(slot, band), 1.0f);

    addHintVisible = false;
    // The same press drags the new band at once, and its release toggles nothing.
    dragBand = band;
    dragging = true;
    selectBand(band);
    repaint();
}

void EqCurveEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    if (!dragging)
    {
        // Movement under 4 pixels still counts as a click, so a slightly unsteady press toggles
        // the band instead of moving it. Once passed, the threshold is not tested again in this
        // drag.
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;
        dragging = true;
    }
    const auto p = plotArea();
    writeParameter(eqBandFreqParamId(slot, dragBand), p.frequencyForX(e.position.x));
    if (!isCutBand(dragBand))
        writeParameter(eqBandGainParamId(slot, dragBand), p.gainForY(e.position.y));
    positionBandPanel();
    repaint();
}

void EqCurveEditor::mouseUp(const juce::MouseEvent& e)
{
    // Copied before the reset, because the decision below needs the state of the press that has
    // just ended.
    const int band = dragBand;
    const bool wasDragged = dragging;
    dragBand = -1;
    dragging = false;

    if (band >= 0 && !wasDragged && !isPopupMenuClick(e) && e.getNumberOfClicks() == 1)
    {
        // The toggle waits so that a double click can cancel it. If this click takes ticket 5 and
        // a double click raises the counter to 6, the delayed call finds a mismatch and does
        // nothing.
        const int ticket = ++clickCounter;
        juce::Timer::callAfterDelay(toggleDelayMs,
                                    [editor = juce::WeakReference<EqCurveEditor>(this), ticket, band]
                                    {
                                        if (editor == nullptr || editor->clickCounter != ticket)
                                            return;
                                        if (eqBandExists(*editor->store, band))
                                            editor->toggleBand(band);
                                    });
    }
    positionBandPanel();
}

void EqCurveEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The power button has already acted on each press in mouseDown.
    if (powerButtonArea().contains(e.position))
        return;
    ++clickCounter;
    if (const int band = bandAt(e.position); band >= 0)
        removeBand(band);
    repaint();
}

void EqCurveEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A band being dragged keeps the wheel even when the pointer is no longer over its node.
    const int band = dragBand >= 0 ? dragBand : bandAt(e.position);
    if (band < 0)
        return;
    const float q = store->bands[(size_t) band].q.load(std::memory_order_relaxed);
    // The wheel scales Q by a factor, so a step feels alike at low and high values: a deltaY of
    // 0.2 turns 1.0 into about 1.35, and the opposite turn undoes it unless a limit was hit.
    writeParameter(eqBandQParamId(slot, band), juce::jlimit(minQ, maxQ, q * std::exp(wheelQRate * wheel.deltaY)));
    repaint();
}
} // namespace halvek
