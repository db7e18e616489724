/*
 * Draws one list entry and turns presses on it into callbacks. The mouse handlers keep hovered and
 * hoverZone up to date through zoneAt, and paint reads both to decide whether the icons show and
 * which one is lit. A press reports what was hit and leaves the action to whoever set the
 * callbacks; unset callbacks are skipped.
 */
#include "ui/panels/ItemRow.h"

#include "ui/chain/PopupClick.h"
#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 hoverFill = 0xff2e333d;
constexpr juce::uint32 iconColour = 0xff8a909a;
constexpr juce::uint32 deleteHotColour = 0xffe66666;
constexpr juce::uint32 zoneHighlight = 0x33ffffff;
constexpr juce::uint32 nameColour = 0xffe8eaed;
constexpr int iconSize = 18;
constexpr int handleOffset = 50, handleEnd = 32; // from the right edge
constexpr int deleteOffset = 26, deleteEnd = 8;
constexpr int nameIndent = 12;
constexpr int iconArea = 50;
} // namespace

ItemRow::ItemRow()
{
    // A right-click on a row renames it.
    keepRightClicks(*this);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// Works from x alone, so the whole height of the row counts as the icon's zone. For a width of 200
// the handle takes x 150 to 167 and the cross 174 to 191; the 6 px between them and the last 8 px
// give noZone.
int ItemRow::zoneAt(int x, int width)
{
    if (x >= width - handleOffset && x < width - handleEnd)
        return dragHandleZone;
    if (x >= width - deleteOffset && x < width - deleteEnd)
        return deleteZone;
    return noZone;
}

juce::Rectangle<int> ItemRow::dragHandleBox(int width, int height)
{
    return {width - handleOffset, (height - iconSize) / 2, iconSize, iconSize};
}

juce::Rectangle<int> ItemRow::deleteBox(int width, int height)
{
    return {width - deleteOffset, (height - iconSize) / 2, iconSize, iconSize};
}

void ItemRow::mouseMove(const juce::MouseEvent& e)
{
    hovered = true;
    const int zone = zoneAt(e.x, getWidth());
    // Repainting on a zone change alone spares a redraw for every pixel moved.
    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }
}

void ItemRow::mouseEnter(const juce::MouseEvent& e)
{
    hovered = true;
    hoverZone = zoneAt(e.x, getWidth());
    repaint();
}

void ItemRow::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    hoverZone = noZone;
    repaint();
}

// The icon zones are tested before the button, so a right-click there acts as a press on the icon
// and does not ask for a rename. No member is touched after a callback has run.
void ItemRow::mouseDown(const juce::MouseEvent& e)
{
    // A press puts the pointer over the row, whether or not an enter was seen first (touch).
    switch (zoneAt(e.x, getWidth()))
    {
    case dragHandleZone:
        if (onDragHandleDown)
            onDragHandleDown(e);
        return;
    case deleteZone:
        if (onDeleteClick)
            onDeleteClick();
        return;
    default:
        break;
    }
    if (isPopupMenuClick(e))
    {
        if (onRenameRequest)
            onRenameRequest();
    }
    else if (onClick)
    {
        onClick();
    }
}

void ItemRow::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (hovered)
        g.fillAll(juce::Colour(hoverFill));
    if (isCurrent)
        g.fillAll(juce::Colours::white.withAlpha(0.18f));

    if (hovered)
    {
        const auto handle = dragHandleBox(w, h);
        const auto cross = deleteBox(w, h);
        if (hoverZone != noZone)
        {
            g.setColour(juce::Colour(zoneHighlight));
            g.fillRoundedRectangle((hoverZone == dragHandleZone ? handle : cross).expanded(2).toFloat(), 4.0f);
        }

        g.setColour(juce::Colour(iconColour));
        for (const float top : {3.3f, 8.2f, 13.1f})
            g.fillRoundedRectangle((float) handle.getX() + 2.0f, (float) handle.getY() + top, 14.0f, 1.6f, 0.8f);

        juce::Path x;
        const auto cx = cross.toFloat();
        x.startNewSubPath(cx.getX() + 3.0f, cx.getY() + 3.0f);
        x.lineTo(cx.getX() + 15.0f, cx.getY() + 15.0f);
        x.startNewSubPath(cx.getX() + 15.0f, cx.getY() + 3.0f);
        x.lineTo(cx.getX() + 3.0f, cx.getY() + 15.0f);
        g.setColour(juce::Colour(hoverZone == deleteZone ? deleteHotColour : iconColour));
        g.strokePath(x, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour(isCurrent ? juce::Colour(nameColour) : juce::Colour(nameColour).withAlpha(0.92f));
    g.setFont(juce::Font(14.0f));
    // A hovered row ends its name where the drag handle starts: at 200 px wide, the text gets 200
    // - 50 - 12 = 138 px instead of 188. jmax keeps a very narrow row from asking for a negative
    // width.
    const int textWidth = juce::jmax(0, (hovered ? w - iconArea : w) - nameIndent);
    g.drawText(name, nameIndent, 0, textWidth, h, juce::Justification::centredLeft, true);
}
} // namespace halvek
