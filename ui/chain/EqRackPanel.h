#pragma once

#include "ui/chain/EqEditing.h"
#include "ui/shell/CornerIconButton.h"
#include "ui/shell/FittedText.h"
#include "ui/shell/ParameterKnob.h"
#include "ui/shell/PolledSliderAttachment.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

struct EqBankStore;

namespace halvek
{
// The compact list editor of one slot's six-band EQ, for the slot's column in the rack view: one row
// per existing band (power button, type chip with the type menu, close button, and Freq, Gain and
// Q knobs bound to the band's host parameters), and a "+ ADD BAND" chip under them while a band is
// free. It reads the slot's EqBankStore, which its owner passes in, and writes only host
// parameters; rows are rebuilt when the set of existing bands changes and refreshed in place
// otherwise, so a knob being turned is never recreated. Message thread only.
class EqRackPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int timerHz = 10;
    static constexpr const char* addBandText = "+ ADD BAND";

    // The type menu's chip: band number and type name framed in the band's colour; acts on press.
    class TypeChip : public juce::Component, public juce::TooltipClient
    {
    public:
        std::function<void()> onClick;
        juce::String text;
        juce::Colour colour = juce::Colours::white;
        bool hovered = false;

        // The text on one line as the chip draws it: smaller, down to a floor. When it still does
        // not fit it takes two lines at that size, and is cut only when those do not hold it.
        FittedText shownText() const;
        bool readsWhole() const;
        // The whole text when the chip cuts it.
        juce::String getTooltip() override;

        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
    };

    // The dashed "+ ADD BAND" chip; acts on press.
    class AddChip : public juce::Component
    {
    public:
        std::function<void()> onClick;
        bool hovered = false;

        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
    };

    // One band's controls, all children of the scrolled content.
    struct BandRow
    {
        int band = -1;
        CornerIconButton powerButton{"eqRackBandPower"};
        CornerIconButton closeButton{"eqRackBandClose"};
        TypeChip typeChip;
        std::unique_ptr<ParameterKnob> freqKnob, gainKnob, qKnob;
        // Declared after the knobs, so they are destroyed before them.
        std::vector<std::unique_ptr<PolledSliderAttachment>> attachments;
    };

    EqRackPanel(juce::AudioProcessorValueTreeState& parameters, EqBankStore& store, int slot);
    ~EqRackPanel() override;

    int getSlot() const { return slot; }

    // Recreates every row for the bands that exist now.
    void rebuild();
    void refreshRows();
    void layoutRows();

    void addBand();
    void removeBand(int band);
    void toggleBand(int band);

    // The type menu of a band, shown at the mouse; its choice is handed to chooseType.
    void showTypeMenu(int band);
    juce::PopupMenu typeMenu(int band) const;
    // A type menu's result: item ids are type + 1; 0 (dismissed) changes nothing.
    void chooseType(int band, int menuResult);

    // One tick's work: rebuild when the set of bands changed, else refresh the rows. The timer does
    // it only while the panel is on screen.
    void update();
    void timerCallback() override;

    const std::vector<std::unique_ptr<BandRow>>& getRows() const { return rows; }
    AddChip& getAddChip() { return addChip; }
    juce::Component& getContent() { return content; }
    juce::Viewport& getViewport() { return viewport; }

    void resized() override;

private:
    void writeParameter(const juce::String& id, float plainValue);
    std::unique_ptr<BandRow> makeRow(int band);

    juce::AudioProcessorValueTreeState* parameters;
    int slot;
    EqBankStore* store;
    EqBandIcons icons; // before the rows, whose buttons show them
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<BandRow>> rows;
    AddChip addChip;
    int lastMask = -1; // bit b set when band b had a row at the last rebuild

    JUCE_DECLARE_WEAK_REFERENCEABLE(EqRackPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqRackPanel)
};
} // namespace halvek
