#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for tests of editor components built without a screen: the GUI initialiser is made by
// the test main, components stay off the desktop, mouse and key handlers are called with made-up
// events, timers are ticked by calling their callback, and posted messages are run on demand.
namespace sorvane::test
{
// ---- Mouse -------------------------------------------------------------------------------------
// Each helper calls the handler of `target` directly with a position in target's own coordinates.
// JUCE::ModifierKeys::currentModifiers holds `mods` while the handler runs, as in a real window.
// Mouse listeners added with addMouseListener are not called.
inline const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};

juce::MouseEvent makeMouseEvent(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {},
                                int clicks = 1, juce::Point<float> downPosition = {-1.0f, -1.0f}, bool dragged = false);

void mouseEnter(juce::Component& target, juce::Point<float> position);
void mouseExit(juce::Component& target, juce::Point<float> position);
void mouseMove(juce::Component& target, juce::Point<float> position);
void mouseDown(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = leftButton);
void mouseUp(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = leftButton);
// Down, up: a plain click.
void click(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = leftButton);
// Down, up, down, up with two clicks, then mouseDoubleClick, as JUCE delivers a double click.
void doubleClick(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = leftButton);
// Down at `from`, `steps` drags along the straight line to `to`, up at `to`.
void drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 4,
          juce::ModifierKeys mods = leftButton);
// One wheel move with JUCE's signs: deltaY > 0 is a turn up (away from the user).
void wheel(juce::Component& target, juce::Point<float> position, float deltaY, juce::ModifierKeys mods = {},
           float deltaX = 0.0f);

// The component that a window would give a mouse event at `position` of `root` (JUCE's own hit
// test: visibility, intercepted clicks, hitTest overrides), or null outside root. Like a window,
// `root` itself must be visible (setVisible(true)); components start hidden.
juce::Component* componentAt(juce::Component& root, juce::Point<float> position);
// A click routed the way a window routes it: to componentAt(root, position), at that point in the
// receiver's coordinates. Returns the receiver (null when nothing is there).
juce::Component* clickAt(juce::Component& root, juce::Point<float> position, juce::ModifierKeys mods = leftButton);

// ---- Keys --------------------------------------------------------------------------------------
// Delivers a key as a window delivers it to its focused component: to `target`'s keyPressed, then
// to each parent's until one uses it. Returns whether one did.
bool pressKey(juce::Component& target, const juce::KeyPress& key);
inline juce::KeyPress key(int keyCode, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
{
    return juce::KeyPress(keyCode, mods, text);
}
// A printable character typed without modifiers.
inline juce::KeyPress typed(juce::juce_wchar character)
{
    return juce::KeyPress((int) character, juce::ModifierKeys(), character);
}

// ---- Time --------------------------------------------------------------------------------------
// Runs a timer's callback `count` times: a test counts ticks instead of waiting for them.
void tick(juce::Timer& timer, int count = 1);
// Runs every message posted so far (callAsync, async updaters, posted deletions) and returns; gives
// up after `timeoutMs` when the loop does not get through.
bool runPostedMessages(int timeoutMs = 2000);

// ---- Pictures ----------------------------------------------------------------------------------
// The component drawn into an ARGB image at `scale` (its own size times scale).
juce::Image snapshot(juce::Component& component, float scale = 1.0f);
// True when some pixel of `area` (in image coordinates) differs from `background` by more than
// `tolerance` in any channel.
bool anyPixelDiffers(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 2);
// Writes a w x h PNG of one colour (a skin picture for the image targets); returns the file.
juce::File writeSolidPicture(const juce::File& file, juce::Colour colour, int w = 40, int h = 40);

// ---- Text as drawn -----------------------------------------------------------------------------
// The lines of text `component` draws (with its children), read back from the glyphs it draws:
// glyphs on one baseline make a line, top to bottom, left to right. Spaces are not drawn and so do
// not appear; an ellipsis reads "...". Only characters of `alphabet` and "." are told apart, any
// other glyph reads "?".
juce::StringArray drawnTextLines(juce::Component& component, const juce::String& alphabet);

// ---- Real windows -----------------------------------------------------------------------------
// For the few tests that need keyboard focus: name their suites Windowed* (ctest runs those on a
// virtual screen through tools/with-display.sh) and skip them when hasDisplay() is false.
bool hasDisplay();
// Puts `window` on the desktop, brings it to the front with the focus and waits until it shows
// and its window has the focus. Returns whether it got there within the time.
bool openWindow(juce::Component& window, int timeoutMs = 15000);
// Waits until the window system has `window` where JUCE last put it, then runs the posted
// messages. Call it right after whatever moved or resized the window: the window manager carries
// out moves and resizes in its own time, and until it has, every configure event that arrives
// (an older one included) makes JUCE read the old place and size back into the window.
bool settleWindow(juce::Component& window, int timeoutMs = 10000);
// Waits until `window` has the window system's keyboard focus again, asking for it now and then:
// after a menu or a card closes, the window manager hands the focus back in its own time, and a
// menu opened before that closes itself as if the player had switched to another program.
bool waitForFocus(juce::Component& window, int timeoutMs = 10000);
// A key as the window system delivers it: through the peer of `window`, to the focused component
// and up its parents (key listeners included). Returns whether a component used it.
bool typeKey(juce::Component& window, const juce::KeyPress& key);
// A left click as the window system delivers it: moved to, pressed and released through the peer of
// `window` at `position` (window coordinates), so mouse listeners of parents hear it as well.
// False when the window has no peer.
bool clickInWindow(juce::Component& window, juce::Point<float> position);
// A right click as X11 delivers it: the pressed button is in juce::ModifierKeys::currentModifiers
// from the press to the release, when the window asks which component is under the pointer.
bool rightClickInWindow(juce::Component& window, juce::Point<float> position);

// ---- Glyphs ------------------------------------------------------------------------------------
// The characters of `text` for which the embedded Inter typeface of `weight` (0 Regular, 1 Medium,
// 2 Bold; -1 checks all three) has no glyph and would draw an empty box, each once, in order of
// appearance. Line breaks and tabs are not drawn and are not checked. Empty when all are there.
juce::String missingGlyphs(const juce::String& text, int weight = -1);
} // namespace sorvane::test
