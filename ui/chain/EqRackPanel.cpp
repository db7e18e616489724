/*
 * Shows a slot's existing EQ bands as rows in a vertically scrolling column and keeps them in step
 * with the store by polling. Clicks and menu choices only write host parameters; the change comes
 * back through the store, and a later timer tick picks it up in update. That tick compares the
 * mask of existing bands with the one from the last rebuild: a difference recreates the rows,
 * otherwise refreshRows adjusts power state, chip text and dimming in place. Rows and callbacks
 * identify a band by its number, not by its position in the list.
 */
#include "ui/chain/EqRackPanel.h"

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
constexpr int scrollBarThickness = 8;
constexpr float newBandQ = 0.707f;
constexpr float dimmedAlpha = 0.4f;
constexpr int maxKnobSize = 56;
constexpr int knobGap = 5;
constexpr int firstRowY = 30;
constexpr int chipPadding = 3;
constexpr float smallestChipFont = 9.0f;
} // namespace

//==============================================================================
void EqRackPanel::TypeChip::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(juce::Colours::white.withAlpha(hovered ? 0.12f : 0.06f));
    g.fillRoundedRectangle(0.0f, 0.0f, w - 1.0f, h - 1.0f, 4.0f);
    g.setColour(colour.withAlpha(0.9f));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.92f));
    const auto area = getLocalBounds().reduced(chipPadding, 0);
    const auto oneLine = shownText();
    if (oneLine.fits)
    {
        oneLine.draw(g, area, juce::Justification::centred);
        return;
    }
    // A narrow rack column: the type takes a second line rather than being cut.
    FittedText::drawWrapped(g, text, oneLine.font, area, juce::Justification::centred, 2);
}

bool EqRackPanel::TypeChip::readsWhole() const
{
    // Makes the same one-line and two-line measurements as paint, with the same padding, so the
    // tooltip appears just when the drawn text is cut. Change the two together.
    const auto oneLine = shownText();
    return oneLine.fits || FittedText::wrapsWithin(text, oneLine.font, getLocalBounds().reduced(chipPadding, 0), 2);
}

FittedText EqRackPanel::TypeChip::shownText() const
{
    // Before the first layout the width is 0 and the subtraction gives -6, so the available width
    // is held at 0.
    return FittedText::fit(text, juce::Font(11.0f, juce::Font::bold),
                           (float) juce::jmax(0, getWidth() - 2 * chipPadding), smallestChipFont, false);
}

juce::String EqRackPanel::TypeChip::getTooltip()
{
    return readsWhole() ? juce::String() : text;
}

void EqRackPanel::TypeChip::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void EqRackPanel::TypeChip::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void EqRackPanel::TypeChip::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void EqRackPanel::AddChip::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    const juce::Rectangle<float> box(0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setColour(juce::Colours::white.withAlpha(hovered ? 0.1f : 0.04f));
    g.fillRoundedRectangle(box, 4.0f);

    g.setColour(juce::Colours::white.withAlpha(hovered ? 0.5f : 0.3f));
    // Three pixels drawn, three skipped. A dashed line is drawn along one straight segment at a
    // time, hence the four separate edges.
    const float dashes[] = {3.0f, 3.0f};
    const juce::Line<float> edges[] = {{box.getTopLeft(), box.getTopRight()},
                                       {box.getTopRight(), box.getBottomRight()},
                                       {box.getBottomRight(), box.getBottomLeft()},
                                       {box.getBottomLeft(), box.getTopLeft()}};
    for (const auto& edge : edges)
        g.drawDashedLine(edge, dashes, 2, 1.0f);

    g.setColour(juce::Colours::white.withAlpha(hovered ? 0.9f : 0.65f));
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.drawText(addBandText, getLocalBounds(), juce::Justification::centred, false);
}

void EqRackPanel::AddChip::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void EqRackPanel::AddChip::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void EqRackPanel::AddChip::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==============================================================================
EqRackPanel::EqRackPanel(juce::AudioProcessorValueTreeState& state, EqBankStore& bankStore, int slotIndex)
    : parameters(&state), slot(juce::jlimit(0, 7, slotIndex)), store(&bankStore)
{
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(scrollBarThickness);
    // The false keeps ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent(&content, false);
    addAndMakeVisible(viewport);
    addChip.onClick = [this] { addBand(); };
    // Runs while the panel still has no size; layoutRows copes through its minimum width, and
    // resized lays the rows out again later.
    rebuild();
    startTimerHz(timerHz);
}

EqRackPanel::~EqRackPanel()
{
    // No tick may reach the rows while they are being torn down. The rows go while the icons their
    // buttons point to still exist, and content is detached because, declared after the viewport,
    // it is destroyed before it.
    stopTimer();
    rows.clear();
    viewport.setViewedComponent(nullptr, false);
}

void EqRackPanel::writeParameter(const juce::String& id, float plainValue)
{
    writeParameterAsGesture(*parameters, id, plainValue);
}

// Builds one band's controls, binds the knobs and adds everything to content. It sets neither
// bounds nor chip text nor power state, so the caller must follow with refreshRows and layoutRows,
// as rebuild does.
std::unique_ptr<EqRackPanel::BandRow> EqRackPanel::makeRow(int band)
{
    auto row = std::make_unique<BandRow>();
    row->band = band;

    icons.applyToPower(row->powerButton);
    icons.applyToClose(row->closeButton);
    for (auto* button : {&row->powerButton, &row->closeButton})
    {
        button->tint = juce::Colours::white;
        button->iconOpacity = 1.0f;
        button->iconInset = 3.5f;
        button->setWantsKeyboardFocus(false);
    }
    // The callbacks capture the band number rather than the row, so they hold no pointer to an
    // object that the next rebuild destroys.
    row->powerButton.onClick = [this, band] { toggleBand(band); };
    row->closeButton.onClick = [this, band] { removeBand(band); };
    row->typeChip.onClick = [this, band] { showTypeMenu(band); };

    struct KnobSpec
    {
        // A pointer to member lets one loop fill the three differently named knob fields of the
        // row.
        std::unique_ptr<ParameterKnob> BandRow::*knob;
        const char* name;
        juce::String id;
        std::function<juce::String(double)> text;
    };
    const KnobSpec specs[] = {
        {&BandRow::freqKnob, "Freq", eqBandFreqParamId(slot, band),
         [](double v) { return eqFrequencyText((float) v); }},
        {&BandRow::gainKnob, "Gain", eqBandGainParamId(slot, band), [](double v) { return eqGainText((float) v); }},
        {&BandRow::qKnob, "Q", eqBandQParamId(slot, band), [](double v) { return eqQText((float) v); }},
    };
    for (const auto& spec : specs)
    {
        auto& knob = row.get()->*spec.knob;
        knob = std::make_unique<ParameterKnob>(spec.name, 0.0f, 1.0f, 0.0f);
        auto& slider = knob->getSlider();
        // A parameter the tree does not hold leaves its knob in place but unattached.
        if (parameters->getParameter(spec.id) != nullptr)
            row->attachments.push_back(
                std::make_unique<PolledSliderAttachment>(*parameters, spec.id, slider));
        // Set after the attachment is made, so this formatter is the last one assigned. Assigning
        // it does not refresh the text already shown, hence the updateText call.
        slider.textFromValueFunction = spec.text;
        slider.updateText();
    }
    // The shown "2.50 kHz" typed back must mean 2500 Hz, not 2.5.
    row->freqKnob->getSlider().valueFromTextFunction = [](const juce::String& text)
    { return (double) eqFrequencyFromText(text); };

    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&row->powerButton, &row->closeButton, &row->typeChip,
                                                 row->freqKnob.get(), row->gainKnob.get(), row->qKnob.get()})
        content.addAndMakeVisible(c);
    return row;
}

void EqRackPanel::rebuild()
{
    // Taken before the rows are made: should a band change in between, the next tick finds a
    // different mask and rebuilds again.
    lastMask = eqBandMask(*store);
    rows.clear();
    // This also removes the add chip, which is put back after the rows. It is added without being
    // made visible, because layoutRows decides that.
    content.removeAllChildren();
    for (int b = 0; b < eqBandCount; ++b)
        if (eqBandExists(*store, b))
            rows.push_back(makeRow(b));
    content.addChildComponent(addChip);
    refreshRows();
    layoutRows();
}

void EqRackPanel::refreshRows()
{
    for (auto& row : rows)
    {
        const auto& b = store->bands[(size_t) row->band];
        const bool on = b.on.load(std::memory_order_relaxed);
        row->powerButton.setToggleState(on, juce::dontSendNotification);

        // Bands are counted from 0 inside and from 1 on the chip, so band 0 reads "1" followed by
        // its type name.
        const auto text = juce::String(row->band + 1) + "  " + eqBandTypeNames()[eqBandTypeIndex(*store, row->band)];
        const auto colour = eqBandColour(row->band);
        // This runs on each tick while the panel is showing, so the chip is repainted only when
        // its text or colour really differs.
        if (text != row->typeChip.text || colour != row->typeChip.colour)
        {
            row->typeChip.text = text;
            row->typeChip.colour = colour;
            row->typeChip.repaint();
        }

        // The power and close buttons are left at full strength, as they remain the way to switch
        // a dimmed band on or remove it.
        const float alpha = on ? 1.0f : dimmedAlpha;
        for (juce::Component* c : std::initializer_list<juce::Component*>{row->freqKnob.get(), row->gainKnob.get(),
                                                                          row->qKnob.get(), &row->typeChip})
            c->setAlpha(alpha);
    }
}

// Places rows from the top in one, two or three knob columns depending on width. At width 200, cw
// is 192, so n is 3, c is 182 / 3 = 60 and m is 56; each knob is 92 high and the next row starts
// 136 lower.
void EqRackPanel::layoutRows()
{
    const int a = std::max(getWidth(), 48);
    const int cw = a - scrollBarThickness;
    const int n = cw < 112 ? 1 : cw < 168 ? 2 : 3;
    // The columns and the gaps between them take at most a - 8, which equals cw, so the knobs stay
    // clear of the scroll bar. The 3 plus one knobGap makes up that 8, so it must follow any
    // change to scrollBarThickness.
    const int c = (a - knobGap * n - 3) / n;
    const int m = std::min(c, maxKnobSize);
    const int knobHeight = m + 36;

    // y is the top of a row's knobs; its buttons and chip sit up to 26 above, which firstRowY
    // leaves room for.
    int y = firstRowY;
    for (auto& row : rows)
    {
        row->powerButton.setBounds(0, y - 26, 20, 20);
        row->closeButton.setBounds(a - 26, y - 25, 18, 18);
        row->typeChip.setBounds(22, y - 26, a - 50, 20);
        row->freqKnob->setBounds(0, y, c, knobHeight);
        // In each arrangement the step leaves 44 pixels below the row's last knob: 26 for the next
        // row's header and 18 of space.
        if (n == 3)
        {
            row->gainKnob->setBounds(c + knobGap, y, c, knobHeight);
            row->qKnob->setBounds(2 * (c + knobGap), y, c, knobHeight);
            y += m + 80;
        }
        else if (n == 2)
        {
            row->gainKnob->setBounds(c + knobGap, y, c, knobHeight);
            row->qKnob->setBounds(0, y + m + 42, c, knobHeight);
            y += 2 * m + 122;
        }
        else
        {
            row->gainKnob->setBounds(0, y + m + 42, c, knobHeight);
            row->qKnob->setBounds(0, y + 2 * (m + 42), c, knobHeight);
            y += 3 * m + 164;
        }
    }
    // Takes back most of that step, so the chip starts 16 below the last knob. With no rows it
    // starts at 30 - 28 = 2.
    y -= 28;

    const bool room = (int) rows.size() < eqBandCount;
    addChip.setVisible(room);
    if (room)
    {
        addChip.setBounds(0, y, cw, 26);
        y += 30;
    }
    content.setSize(cw, y);
}

void EqRackPanel::resized()
{
    viewport.setBounds(getLocalBounds());
    layoutRows();
}

//==============================================================================
void EqRackPanel::addBand()
{
    // The lowest free number is reused, so a new band can appear between existing rows rather than
    // at the end.
    const int band = firstFreeEqBand(*store);
    if (band < 0)
        return;
    // Frequency and type stay as the band's parameters hold them.
    writeParameter(eqBandGainParamId(slot, band), 0.0f);
    writeParameter(eqBandQParamId(slot, band), newBandQ);
    // The band is switched on last, after gain and Q are written, so it does not start sounding
    // with the values left from an earlier use.
    writeParameter(eqBandUsedParamId(slot, band), 1.0f);
    writeParameter(eqBandOnParamId(slot, band), 1.0f);
}

void EqRackPanel::removeBand(int band)
{
    // The row is not destroyed here, which matters because its own close button is still running
    // this call; a later update removes it.
    removeEqBand(*parameters, slot, band);
}

void EqRackPanel::toggleBand(int band)
{
    toggleEqBand(*parameters, *store, slot, band);
}

juce::PopupMenu EqRackPanel::typeMenu(int band) const
{
    juce::PopupMenu menu;
    const int current = eqBandTypeIndex(*store, band);
    const auto& names = eqBandTypeNames();
    // Type 2 gets item id 3, and chooseType subtracts the 1 again before writing.
    for (int type = 0; type < names.size(); ++type)
        menu.addItem(type + 1, names[type], true, type == current);
    return menu;
}

void EqRackPanel::showTypeMenu(int band)
{
    typeMenu(band).showMenuAsync(
        juce::PopupMenu::Options().withMousePosition().withParentComponent(findOverlayHost(this)),
        [panel = juce::WeakReference<EqRackPanel>(this), band](int result)
        {
            if (panel != nullptr)
                panel->chooseType(band, result);
        });
}

void EqRackPanel::chooseType(int band, int menuResult)
{
    if (menuResult > 0 && band >= 0 && band < eqBandCount)
        writeParameter(eqBandTypeParamId(slot, band), (float) (menuResult - 1));
}

//==============================================================================
void EqRackPanel::timerCallback()
{
    // While hidden nothing is refreshed; the first tick after the panel shows again catches up,
    // since lastMask still describes the existing rows.
    if (isShowing())
        update();
}

void EqRackPanel::update()
{
    if (eqBandMask(*store) != lastMask)
        rebuild();
    else
        refreshRows();
}
} // namespace halvek
