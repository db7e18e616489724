#pragma once

#include "ui/chain/EqEditing.h"
#include "ui/shell/CornerIconButton.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>

struct BiquadCoefficients;
struct EqBankStore;

namespace halvek
{
// The graphical editor of one slot's six-band EQ: a live spectrum of the EQ's output, the total
// response and each sounding band's curve, and one numbered node per band. A click on the curve
// adds a band, a node drags (frequency, and gain for all but the cuts), the wheel sets its Q, a
// click switches it on or off and a double-click removes it; a floating panel shows the selected
// band's values as editable texts, and the round button at the top right switches the slot.
//
// The editor reads the slot's EqBankStore, which its owner passes in, and writes only the slot's
// host parameters. Message thread only; the store's analyser FIFO is filled on the audio thread by
// the EQ effect and drained here by the timer (one reader, one writer). All analyser buffers are
// members: nothing is allocated after construction.
class EqCurveEditor : public juce::Component, public juce::Timer
{
public:
    class BandEditPanel;

    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int spectrumBins = fftSize / 2;
    static constexpr float spectrumFloorDb = -84.0f;
    static constexpr int timerHz = 30;
    static constexpr int toggleDelayMs = 230;
    static constexpr const char* helpText =
        "Click the line to add a band  -  click node = on/off  -  wheel = Q  -  double-click = remove";
    static constexpr const char* bypassedText = "BYPASSED";

    // The rectangle every drawing and node pick uses: 20 Hz .. 20 kHz on a logarithmic x axis,
    // -24 .. +24 dB on a linear y axis.
    struct PlotArea
    {
        float left = 0, top = 0, width = 0, height = 0;

        float right() const { return left + width; }
        float bottom() const { return top + height; }
        float xForFrequency(float hz) const;
        float frequencyForX(float x) const;
        float yForGain(float db) const;
        float gainForY(float y) const;
        bool contains(juce::Point<float> p) const;
    };

    EqCurveEditor(juce::AudioProcessorValueTreeState& parameters, EqBankStore& store, int slot);
    ~EqCurveEditor() override;

    // The slot's on/off parameter that the power button switches and the bypassed look follows;
    // empty (the default) leaves the slot counted as on and the button doing nothing.
    void setEnableParamId(const juce::String& id);
    const juce::String& getEnableParamId() const { return enableParamId; }
    // Set by an owner that draws the card behind the editor.
    void setTransparentBackground(bool transparent);
    bool hasTransparentBackground() const { return transparentBackground; }

    int getSlot() const { return slot; }

    // Band edits, all through the host parameters.
    void selectBand(int band);
    void toggleBand(int band);
    void removeBand(int band);
    void toggleSlotEnabled();

    // One tick's work: drain the analyser into the spectrum, follow the selected band, repaint. The
    // timer does it only while the editor is on screen, so a hidden editor leaves the FIFO alone.
    void update();
    void timerCallback() override;

    PlotArea plotArea() const;
    juce::Rectangle<float> powerButtonArea() const;
    // Where band b's node sits (the cuts on the 0 dB line).
    juce::Point<float> nodePosition(int band) const;
    // The first existing band whose node is within reach of the point, or -1.
    int bandAt(juce::Point<float> point) const;
    // What the response curve draws at a frequency: all sounding bands and the output gain.
    float responseDbAt(float hz) const;
    // What band b's own curve draws at a frequency.
    float bandResponseDb(int band, float hz) const;
    // The displayed spectrum level at a frequency, between neighbouring bins.
    float spectrumLevelAt(float hz) const;
    bool hasSpectrumData() const { return hasSpectrum; }
    double getSampleRate() const { return sampleRate; }
    bool isSlotEnabled() const;

    int getSelectedBand() const { return selectedBand; }
    int getHoverBand() const { return hoverBand; }
    bool isAddHintVisible() const { return addHintVisible; }
    juce::Point<float> getHintPoint() const { return hintPoint; }
    BandEditPanel& getBandPanel() { return *bandPanel; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    // Drains the analyser into the spectrum; true when the spectrum drawn changed.
    bool updateAnalyser();
    void clearSelection();
    void positionBandPanel();
    void addBandAt(juce::Point<float> point);
    void writeParameter(const juce::String& id, float plainValue);
    bool isCutBand(int band) const;
    // Band b's section as it stands now, and the level a section draws at a frequency.
    BiquadCoefficients bandCoefficients(int band) const;
    float sectionDb(const BiquadCoefficients& c, float hz) const;

    void paintGrid(juce::Graphics& g, const PlotArea& p) const;
    void paintSpectrum(juce::Graphics& g, const PlotArea& p) const;
    void paintBandCurves(juce::Graphics& g, const PlotArea& p, float alpha) const;
    void paintResponse(juce::Graphics& g, const PlotArea& p, float alpha) const;
    void paintGainLabels(juce::Graphics& g, const PlotArea& p) const;
    void paintNodes(juce::Graphics& g, float alpha) const;
    void paintAddMarker(juce::Graphics& g) const;
    void paintPowerButton(juce::Graphics& g, bool enabled) const;
    void paintTexts(juce::Graphics& g, const PlotArea& p, bool enabled) const;

    juce::AudioProcessorValueTreeState* parameters;
    int slot;
    EqBankStore* store;
    juce::String enableParamId;
    bool transparentBackground = false;
    double sampleRate = 96000.0;

    int dragBand = -1;
    bool dragging = false;
    int hoverBand = -1;
    int selectedBand = -1;
    int clickCounter = 0; // a pending single-click toggle runs only while this is unchanged
    bool powerHover = false;
    bool addHintVisible = false;
    juce::Point<float> hintPoint;

    std::unique_ptr<BandEditPanel> bandPanel;

    juce::dsp::FFT fft{fftOrder};
    std::array<float, fftSize> window{};
    std::array<float, fftSize> ring{};
    int ringWrite = 0;
    std::array<float, 2 * fftSize> fftData{};
    std::array<float, spectrumBins> spectrumDb{};
    bool hasSpectrum = false;
    // What the bands and the switch looked like at the last repaint of a tick (the store's version
    // counts every band write): a tick at silence with nothing changed repaints nothing.
    int shownVersion = -1;
    bool shownEnabled = true;
    double shownRate = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(EqCurveEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqCurveEditor)
};

// The selected band's type, frequency, gain and Q beside its node, the three values editable on a
// single click, with the band's power and close buttons in its top corners.
class EqCurveEditor::BandEditPanel : public juce::Component
{
public:
    static constexpr int panelWidth = 118;
    static constexpr int panelHeight = 81;

    explicit BandEditPanel(EqCurveEditor& owner);

    // Shows band 0..5 (visible) or nothing (-1, hidden), then refreshes. A value being typed for
    // the band shown before is entered for that band first.
    void setBand(int band);
    int getBand() const { return band; }
    // True while one of the value texts is being typed.
    bool isTyping() const;
    // Fills the value texts from the store; a text being typed is left alone.
    void refresh();

    juce::Label& getFrequencyLabel() { return freqLabel; }
    juce::Label& getGainLabel() { return gainLabel; }
    juce::Label& getQLabel() { return qLabel; }
    CornerIconButton& getPowerButton() { return powerButton; }
    CornerIconButton& getCloseButton() { return closeButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void setupLabel(juce::Label& label);
    void frequencyEdited();
    void gainEdited();
    void qEdited();

    EqCurveEditor& owner;
    int band = -1;
    juce::Label freqLabel, gainLabel, qLabel;
    CornerIconButton powerButton{"eqBandPower"};
    CornerIconButton closeButton{"eqBandClose"};
    EqBandIcons icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BandEditPanel)
};
} // namespace halvek
