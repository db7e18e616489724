// The X server's own idea of a window's place and of who has the keyboard focus, asked through a
// connection of this file's own so that JUCE's event queue is left alone. Kept apart from the other support code: Xlib's macros (None,
// Bool, Status ...) clash with names used there.

#include <X11/Xlib.h>

namespace sorvane::test
{
namespace
{
Display* connection()
{
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}
} // namespace

bool windowSystemBounds(void* nativeHandle, int& x, int& y, int& w, int& h)
{
    auto* display = connection();
    if (display == nullptr || nativeHandle == nullptr)
        return false;
    const auto handle = (::Window) nativeHandle;
    ::Window root = 0, child = 0;
    int localX = 0, localY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, handle, &root, &localX, &localY, &width, &height, &border, &depth) == 0 ||
        XTranslateCoordinates(display, handle, root, 0, 0, &x, &y, &child) == 0)
        return false;
    w = (int) width;
    h = (int) height;
    return true;
}
bool windowSystemFocusIsOn(void* nativeHandle)
{
    auto* display = connection();
    if (display == nullptr || nativeHandle == nullptr)
        return false;
    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    return focus == (::Window) nativeHandle;
}
} // namespace sorvane::test
