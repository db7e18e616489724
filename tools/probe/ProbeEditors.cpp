#include "ProbeCommands.h"

#include "PluginProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iostream>
#include <memory>
#include <optional>

// `editors`: two instances of the plug-in in one host process, each with its window open, as a
// DAW holds two copies on a track. The second window is closed and its instance removed; the first
// window must go on drawing what the host changes and taking the user's clicks. JUCE's host hands
// every editor the same run loop, as Ardour does. Needs a display (and xdotool for the click).
namespace probe_commands
{
namespace
{
constexpr double editorsRate = 48000.0;
constexpr int editorsBlock = 256;

// The editor's design size and a point on its input fader, near the top of its travel: a click
// there sets the input gain far above its default.
constexpr double designWidth = 1066.0;
constexpr double designHeight = 600.0;
constexpr double faderX = 22.0;
constexpr double faderY = 100.0;

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// A plain top-level window of the host holding one plug-in editor.
struct HostWindow
{
    explicit HostWindow(juce::AudioProcessorEditor* e, juce::Point<int> at) : editor(e)
    {
        frame.setOpaque(true);
        frame.addAndMakeVisible(*editor);
        frame.setBounds(at.x, at.y, editor->getWidth(), editor->getHeight());
        frame.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        frame.setVisible(true);
    }

    ~HostWindow()
    {
        frame.removeChildComponent(editor.get());
        editor.reset();
    }

    juce::Component frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// A fingerprint of what the window shows on the screen (the plug-in's own child window included).
std::optional<juce::uint64> windowPixels(::Display* display, juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return std::nullopt;
    const auto id = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto* image = XGetImage(display, id, 0, 0, (unsigned) window.getWidth(), (unsigned) window.getHeight(),
                            AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    juce::uint64 hash = 1469598103934665603ull;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            hash = (hash ^ (juce::uint64) XGetPixel(image, x, y)) * 1099511628211ull;
    XDestroyImage(image);
    return hash;
}

// Clicks at a point of the screen as a user's mouse does, while this thread goes on serving the
// host's run loop.
bool clickAt(juce::Point<int> screen)
{
    juce::ChildProcess xdotool;
    if (!xdotool.start(juce::StringArray { "xdotool", "mousemove", "--sync", juce::String(screen.x),
                                           juce::String(screen.y), "click", "1" }))
        return false;
    while (xdotool.isRunning())
        pump(10);
    return xdotool.getExitCode() == 0;
}

int fail(const juce::String& message, int code = 1)
{
    std::cout.flush();
    std::cerr << "error: " << message << std::endl;
    return code;
}
} // namespace

int editors(const juce::StringArray& args)
{
    if (args.size() != 1)
        return fail("editors needs BUNDLE", 2);
    std::unique_ptr<::Display, int (*)(::Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr)
        return fail("editors needs a display", 2);

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    juce::String error;
    auto first = PluginProbe::load(bundle, editorsRate, editorsBlock, error);
    auto second = first != nullptr ? PluginProbe::load(bundle, editorsRate, editorsBlock, error) : nullptr;
    if (second == nullptr)
        return fail(error);
    const auto* gain = first->findParameter("inputGain");
    if (gain == nullptr)
        return fail("the plug-in lacks its inputGain parameter");

    auto* firstEditor = first->getInstance().createEditorIfNeeded();
    auto* secondEditor = second->getInstance().createEditorIfNeeded();
    if (firstEditor == nullptr || secondEditor == nullptr)
        return fail("the plug-in opens no editor");
    auto firstWindow = std::make_unique<HostWindow>(firstEditor, juce::Point<int> { 0, 0 });
    auto secondWindow = std::make_unique<HostWindow>(secondEditor, juce::Point<int> { 40, 40 });
    pump(1500);

    // The second copy goes: its window first, then the instance.
    secondWindow.reset();
    second.reset();
    pump(500);

    // What the host changes shows in the window that stays.
    const auto before = windowPixels(display.get(), firstWindow->frame);
    const auto value = gain->parameter->getValue();
    gain->parameter->setValueNotifyingHost(value > 0.5f ? 0.1f : 0.9f);
    pump(1000);
    const auto after = windowPixels(display.get(), firstWindow->frame);
    if (!before.has_value() || !after.has_value())
        return fail("cannot read the window's pixels");
    const bool repainted = *before != *after;
    std::cout << "repainted: " << (repainted ? "yes" : "no") << "\n";

    // A click on its input fader reaches the plug-in, which tells the host the new gain.
    gain->parameter->setValueNotifyingHost(gain->parameter->getDefaultValue());
    pump(500);
    const auto beforeClick = gain->parameter->getValue();
    const auto area = firstWindow->frame.getScreenBounds();
    const auto point = area.getPosition() + juce::Point<int> { (int) (faderX * area.getWidth() / designWidth),
                                                               (int) (faderY * area.getHeight() / designHeight) };
    if (!clickAt(point))
        return fail("xdotool could not click");
    pump(1000);
    const bool clicked = gain->parameter->getValue() != beforeClick;
    std::cout << "clicked: " << (clicked ? "yes" : "no") << std::endl;

    firstWindow.reset();
    first.reset();
    pump(200);
    return repainted && clicked ? 0 : 1;
}
} // namespace probe_commands
