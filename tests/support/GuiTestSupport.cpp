/*
 * Drives components from tests along two routes and reads back what they draw. Without a window, a
 * made-up event goes straight to the component's handler, with the process-wide modifiers swapped
 * in for that call. With a window, input goes through the native peer, and its position and focus
 * are polled while messages are pumped, because the window system answers later. The drawing
 * helpers render into images in memory, so they need no window. Handlers may delete the component
 * they run on, so the helpers that send several events check that it is still alive between them.
 */
#include "GuiTestSupport.h"

#include "TestSupport.h"

#include <BinaryData.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace sorvane::test
{
namespace
{
// Holds `mods` as the process's current modifiers while one handler runs.
class ScopedModifiers
{
public:
    // The initialiser list saves the old modifiers before the body overwrites them, so nested
    // scopes unwind to the right value.
    explicit ScopedModifiers(juce::ModifierKeys mods) : previous(juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = mods;
    }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = previous; }

private:
    juce::ModifierKeys previous;
};

// The modifiers come from the event itself, so what a handler reads from the event and from the
// global state agrees.
template <typename Handler> void deliver(juce::Component& target, const juce::MouseEvent& event, Handler handler)
{
    ScopedModifiers scoped(event.mods);
    handler(target, event);
}
} // namespace

juce::MouseEvent makeMouseEvent(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                int clicks, juce::Point<float> downPosition, bool dragged)
{
    // Each event gets a time of its own: a slider drops a wheel event whose time equals the one
    // before it (JUCE's guard against duplicated wheel events), and several fall in one millisecond.
    static juce::int64 lastMs = 0;
    // Later than the last event even when the clock stands still: with lastMs at 1000 and the
    // clock also at 1000, this event gets 1001 and the next one at least 1002.
    lastMs = juce::jmax(juce::Time::currentTimeMillis(), lastMs + 1);
    const juce::Time now(lastMs);
    // Both coordinates must be negative to mean "no press point given"; the event then counts as
    // pressed where it happens.
    if (downPosition.x < 0.0f && downPosition.y < 0.0f)
        downPosition = position;
    // The target is both the event component and the original one, and the same time serves as
    // event time and press time.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, clicks,
                            dragged);
}

void mouseEnter(juce::Component& target, juce::Point<float> position)
{
    deliver(target, makeMouseEvent(target, position), [](auto& c, auto& e) { c.mouseEnter(e); });
}

void mouseExit(juce::Component& target, juce::Point<float> position)
{
    deliver(target, makeMouseEvent(target, position), [](auto& c, auto& e) { c.mouseExit(e); });
}

void mouseMove(juce::Component& target, juce::Point<float> position)
{
    deliver(target, makeMouseEvent(target, position), [](auto& c, auto& e) { c.mouseMove(e); });
}

void mouseDown(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    deliver(target, makeMouseEvent(target, position, mods), [](auto& c, auto& e) { c.mouseDown(e); });
}

void mouseUp(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    deliver(target, makeMouseEvent(target, position, mods), [](auto& c, auto& e) { c.mouseUp(e); });
}

void click(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    // The press may delete the target, for instance when it closes its own panel; the release is
    // then left out.
    juce::Component::SafePointer<juce::Component> alive(&target);
    mouseDown(target, position, mods);
    if (alive != nullptr)
        mouseUp(target, position, mods);
}

void doubleClick(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    juce::Component::SafePointer<juce::Component> alive(&target);
    click(target, position, mods);
    // One event with a click count of 2 serves the second press, the second release and the double
    // click.
    const auto second = makeMouseEvent(target, position, mods, 2);
    for (auto step : {0, 1, 2})
    {
        // Checked before every step, since the first click or the step before may have deleted the
        // target.
        if (alive == nullptr)
            return;
        deliver(target, second,
                [step](auto& c, auto& e)
                {
                    if (step == 0)
                        c.mouseDown(e);
                    else if (step == 1)
                        c.mouseUp(e);
                    else
                        c.mouseDoubleClick(e);
                });
    }
}

void drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps, juce::ModifierKeys mods)
{
    juce::Component::SafePointer<juce::Component> alive(&target);
    mouseDown(target, from, mods);
    // Zero or negative steps become one, so a live target gets at least one drag event and the
    // division below is by a positive number.
    steps = juce::jmax(1, steps);
    for (int i = 1; i <= steps && alive != nullptr; ++i)
    {
        // From (0, 0) to (40, 0) in 4 steps gives x = 10, 20, 30, 40: the start is not repeated
        // and the last drag already lies on the end point.
        const auto at = from + (to - from) * ((float) i / (float) steps);
        deliver(target, makeMouseEvent(target, at, mods, 1, from, true), [](auto& c, auto& e) { c.mouseDrag(e); });
    }
    // The release still carries the press point and the dragged flag, so a handler can tell it
    // from the end of a plain click.
    if (alive != nullptr)
        deliver(target, makeMouseEvent(target, to, mods, 1, from, true), [](auto& c, auto& e) { c.mouseUp(e); });
}

void wheel(juce::Component& target, juce::Point<float> position, float deltaY, juce::ModifierKeys mods, float deltaX)
{
    // Describes one notch of a plain wheel: neither smooth, inertial nor reversed.
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    deliver(target, makeMouseEvent(target, position, mods),
            [&details](auto& c, auto& e) { c.mouseWheelMove(e, details); });
}

juce::Component* componentAt(juce::Component& root, juce::Point<float> position)
{
    return root.getComponentAt(position);
}

juce::Component* clickAt(juce::Component& root, juce::Point<float> position, juce::ModifierKeys mods)
{
    auto* receiver = componentAt(root, position);
    // The hit test may return a nested child, so the point is converted from root's coordinates to
    // the receiver's own.
    if (receiver != nullptr)
        click(*receiver, receiver->getLocalPoint(&root, position), mods);
    return receiver;
}

bool pressKey(juce::Component& target, const juce::KeyPress& keyPress)
{
    // Held for the whole walk up the parents, so each handler sees the modifiers of the key.
    ScopedModifiers scoped(keyPress.getModifiers());
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
    {
        // A handler may delete its own component. The parent could not be read from it afterwards,
        // so the walk ends there; a handler that returned true has already ended it.
        const juce::WeakReference<juce::Component> alive(c);
        if (c->keyPressed(keyPress))
            return true;
        if (alive == nullptr)
            return false;
    }
    return false;
}

void tick(juce::Timer& timer, int count)
{
    // The callback is called directly, so the timer need not be running and its interval plays no
    // part.
    for (int i = 0; i < count; ++i)
        timer.timerCallback();
}

bool runPostedMessages(int timeoutMs)
{
    // Messages run in the order they were posted, so once this marker has run, so has every
    // message posted before it.
    auto reached = std::make_shared<bool>(false);
    // The flag is shared with the message, which may still run after a timeout has made this
    // function return.
    juce::MessageManager::callAsync([reached] { *reached = true; });
    return pumpUntil([reached] { return *reached; }, timeoutMs);
}

juce::Image snapshot(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

juce::StringArray drawnTextLines(juce::Component& component, const juce::String& alphabet)
{
    struct Drawn
    {
        juce::Font font;
        int glyph;
        float x, y;
    };
    // Notes each glyph with its font and position, then lets the base class draw it as usual.
    class Recorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        void drawGlyph(int glyph, const juce::AffineTransform& t) override
        {
            drawn.push_back({getFont(), glyph, t.getTranslationX(), t.getTranslationY()});
            LowLevelGraphicsSoftwareRenderer::drawGlyph(glyph, t);
        }
        std::vector<Drawn> drawn;
    };

    // At least one pixel each way, so a component with no size still gets a valid image to draw
    // into.
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()),
                      true);
    Recorder recorder(image);
    {
        juce::Graphics g(recorder);
        component.paintEntireComponent(g, true);
    }

    // Finds the character by asking the font for the glyph of each candidate. Glyph numbers belong
    // to one font, so the font recorded with the glyph has to be used. A character that does not
    // yield exactly one glyph is passed over, and the first match in the alphabet wins.
    const auto characterOf = [&alphabet](const juce::Font& font, int glyph)
    {
        const auto characters = alphabet + ".";
        for (auto p = characters.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
            if (glyphs.size() == 1 && glyphs[0] == glyph)
                return juce::String::charToString(c);
        }
        return juce::String("?");
    };

    std::map<int, std::vector<std::pair<float, juce::String>>> lines; // by baseline in half pixels
    // Rounding to half pixels joins baselines that differ slightly: 20.1 and 20.2 both give key
    // 40, while 20.5 gives 41. The map keeps its keys sorted, which puts the lines in order from
    // top to bottom.
    for (const auto& d : recorder.drawn)
        lines[juce::roundToInt(d.y * 2.0f)].push_back({d.x, characterOf(d.font, d.glyph)});
    juce::StringArray result;
    for (auto& [baseline, glyphs] : lines)
    {
        // Glyphs may be drawn in any order, so they are sorted by x; those at the same x keep
        // their drawing order.
        std::stable_sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        juce::String line;
        for (const auto& g : glyphs)
            line << g.second;
        result.add(line);
    }
    return result;
}

juce::File writeSolidPicture(const juce::File& file, juce::Colour colour, int w, int h)
{
    juce::Image picture(juce::Image::RGB, w, h, true);
    picture.clear(picture.getBounds(), colour);
    // A FileOutputStream on an existing file starts at its end, so an old picture would stay in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(picture, out);
    return file;
}

bool anyPixelDiffers(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    // Clipped to the image so that no pixel outside it is read; an area wholly outside leaves
    // nothing to compare and gives false.
    area = area.getIntersection(image.getBounds());
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour(x, y);
            // A difference equal to the tolerance still counts as the same: with 2, a channel of
            // 102 matches 100 and 103 does not.
            if (std::abs(c.getRed() - background.getRed()) > tolerance ||
                std::abs(c.getGreen() - background.getGreen()) > tolerance ||
                std::abs(c.getBlue() - background.getBlue()) > tolerance ||
                std::abs(c.getAlpha() - background.getAlpha()) > tolerance)
                return true;
        }
    return false;
}

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none, just like an unset one.
    return display != nullptr && *display != '\0';
}

bool openWindow(juce::Component& window, int timeoutMs)
{
    // This creates the native peer, which the later focus request and the focus test depend on.
    window.addToDesktop(0);
    window.setVisible(true);
    window.toFront(true);
    return waitForFocus(window, timeoutMs);
}

// WindowSystemState.cpp: Xlib's names clash with JUCE's, so it has a file of its own.
bool windowSystemBounds(void* nativeHandle, int& x, int& y, int& w, int& h);
bool windowSystemFocusIsOn(void* nativeHandle);

namespace
{
// The place and size the X server has for `window` now, as JUCE reads them at a configure event.
std::optional<juce::Rectangle<int>> serverBounds(juce::Component& window)
{
    // Empty when the window has no peer or the query fails. The server counts in physical pixels,
    // so the result is converted to the logical ones that getScreenBounds uses.
    auto* peer = window.getPeer();
    int x = 0, y = 0, w = 0, h = 0;
    if (peer == nullptr || !windowSystemBounds(peer->getNativeHandle(), x, y, w, h))
        return std::nullopt;
    return juce::Desktop::getInstance().getDisplays().physicalToLogical(juce::Rectangle<int>(x, y, w, h));
}
} // namespace

bool settleWindow(juce::Component& window, int timeoutMs)
{
    // Taken before any message runs, since a late configure event could change the component's own
    // bounds during the wait.
    const auto wanted = window.getScreenBounds();
    const auto there = [&]
    {
        const auto server = serverBounds(window);
        return server && *server == wanted;
    };
    const auto settled = pumpUntil(there, timeoutMs);
    // Configure events already on their way now read the wanted place back.
    runPostedMessages();
    // The server having agreed is not enough: the messages just run may have moved the component
    // again.
    return settled && window.getScreenBounds() == wanted;
}

bool waitForFocus(juce::Component& window, int timeoutMs)
{
    // The X server gives the focus to the window and JUCE has heard of it; held for a moment, as
    // the window manager may still be handing it on from a window that has just gone.
    const auto focused = [&window]
    {
        auto* peer = window.getPeer();
        return window.isShowing() && peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess() &&
               windowSystemFocusIsOn(peer->getNativeHandle());
    };
    constexpr juce::uint32 heldMs = 150;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Start of the current unbroken stretch of focus; 0 means there is none.
    juce::uint32 since = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (!focused())
        {
            // Any loss of focus starts the count again, so short spells do not add up.
            since = 0;
            // A window manager busy with another new window (or a loaded machine) may let a focus
            // request pass unanswered: ask again now and then instead of waiting once.
            if (!pumpUntil(focused, 500))
                window.toFront(true);
            continue;
        }
        const auto now = juce::Time::getMillisecondCounter();
        // With focus first seen at 1000 ms, the check passes at the first look from 1150 ms on,
        // provided no look in between found it gone.
        if (since == 0)
            since = now;
        else if (now - since >= heldMs)
            return true;
        // The condition never holds, so this spends its 20 ms pumping messages between two looks.
        pumpUntil([] { return false; }, 20);
    }
    // When time runs out, having the focus now is enough, even if it was not held for the full
    // stretch.
    return focused();
}

bool typeKey(juce::Component& window, const juce::KeyPress& keyPress)
{
    auto* peer = window.getPeer();
    return peer != nullptr && peer->handleKeyPress(keyPress);
}

bool clickInWindow(juce::Component& window, juce::Point<float> position)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto send = [&](juce::ModifierKeys mods)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };
    // JUCE works out presses and releases from the change in button state between events: no
    // button moves the pointer there, left down is the press, and no button again is the release.
    send({});
    send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    send({});
    return true;
}

bool rightClickInWindow(juce::Component& window, juce::Point<float> position)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    // Reads the global modifiers at each call, so the same lambda sends the move, the press and
    // the release as the flag changes around it.
    const auto send = [&]
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position,
                               juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    const int button = juce::ModifierKeys::rightButtonModifier;
    send();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withFlags(button);
    send();
    // Only the right button flag is removed; other modifiers that were set stay. It must go before
    // the last event, or no release would be seen.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutFlags(button);
    send();
    return true;
}

juce::String missingGlyphs(const juce::String& text, int weight)
{
    // FreeType is asked directly: JUCE maps a character the font lacks to the font's empty-box
    // glyph and reports it as present.
    struct Font
    {
        const char* data;
        int size;
    };
    const Font fonts[3] = {{BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize},
                           {BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize},
                           {BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize}};
    FT_Library library = nullptr;
    // Without FreeType nothing can be checked, so the whole text is reported rather than an empty
    // result that would read as success.
    if (FT_Init_FreeType(&library) != 0)
        return text;
    juce::String missing;
    for (int w = 0; w < 3; ++w)
    {
        // A negative weight lets all three faces through; 1 skips the first and the third. A
        // weight above 2 matches no face and gives an empty result.
        if (weight >= 0 && weight != w)
            continue;
        // FreeType does not copy the font data, so it must outlive the face; here it is embedded
        // in the program.
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(fonts[w].data), fonts[w].size, 0, &face) != 0)
        {
            // Replaces what was found so far with the whole text; the break still leads to the
            // library's clean-up.
            missing = text;
            break;
        }
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '\n' || c == '\r' || c == '\t')
                continue;
            // Index 0 is FreeType's answer for a character the face does not map. The list is
            // shared by the faces, so a character absent from several appears once.
            if (FT_Get_Char_Index(face, (FT_ULong) c) == 0 && !missing.containsChar(c))
                missing += juce::String::charToString(c);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return missing;
}
} // namespace sorvane::test
