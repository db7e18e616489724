// The real editor window on a virtual screen (see tools/with-display.sh), inside a window that adds
// a title bar as the standalone's does: whatever asks for a zoom, the window stays on the screen,
// and the zoom menu opens where the player clicked.

#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/shell/LoadingOverlay.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
// Follows the editor's size with a bar above it, as the standalone's window follows it with its
// title bar and notice strip.
class FramedWindow : public juce::Component
{
public:
    // Used three times over: for the window's height, for the editor's place below the bar and for
    // the sum of what fits the screen. They have to agree.
    static constexpr int barHeight = 58;

    void childBoundsChanged(juce::Component* child) override
    {
        // Only the window's own size is set, never the child's, so the call cannot set itself off
        // again. An editor 600 high gives a window of 658.
        setSize(child->getWidth(), child->getHeight() + barHeight);
    }
};

class WindowedEditorZoom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, so it has to
        // manage without an editor or an open window.
        if (!t::hasDisplay())
            GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
        UiPrefs::instance().eulaAckVersion = 1; // no first-run card over the window
        AppSettings::instance().setViewMode(Editor::Flow);
        // The settings are shared by the whole process, and an editor takes its zoom from them
        // when it is made, so they are set before open().
        AppSettings::instance().setUiZoom(1.0);
        window.setTopLeftPosition(0, 0);
        processor.prepareToPlay(48000.0, 256); // no loading veil over the window
        ASSERT_TRUE(t::pumpUntil([&] { return processor.engineReady.load(); }, 10000));
    }

    void TearDown() override
    {
        // A test may end with the zoom menu still open; it is closed while the editor it belongs
        // to still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        window.removeFromDesktop();
        t::runPostedMessages();
        UiPrefs::instance().eulaAckVersion = savedAck;
        AppSettings::instance().setUiZoom(1.0);
    }

    Editor& open()
    {
        // The order matters: the editor is placed below the bar and the window sized to it before
        // the window opens, and the focus is asked for last because JUCE gives it only to a
        // component that is showing.
        editor = std::make_unique<Editor>(processor);
        window.addAndMakeVisible(*editor);
        editor->setTopLeftPosition(0, FramedWindow::barHeight);
        window.childBoundsChanged(editor.get());
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded and the test goes on.
        EXPECT_TRUE(t::openWindow(window)) << "the window did not get the focus";
        t::runPostedMessages();
        editor->grabKeyboardFocus();
        t::tick(*editor);
        t::tick(editor->getLoadingOverlay(), 30);
        return *editor;
    }

    juce::Rectangle<int> usableArea() const
    {
        auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds());
        // An empty rectangle stands for no display found; nothing fits it, so
        // largestStepThatFits() would then fall back to 1.0.
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }

    // The largest zoom step whose framed window fits the screen.
    double largestStepThatFits() const
    {
        double best = 1.0;
        // The steps rise, so the last one that fits is the largest. 1.0 is also the answer when
        // none of them fits.
        for (const double step : {1.0, 1.25, 1.5, 2.0})
        {
            const auto size = Editor::windowBoundsFor(step);
            if (size.getWidth() <= usableArea().getWidth() &&
                size.getHeight() + FramedWindow::barHeight <= usableArea().getHeight())
                best = step;
        }
        return best;
    }

    // Read when the fixture is constructed, before SetUp overwrites the value, so that TearDown
    // can put it back.
    const int savedAck = UiPrefs::instance().eulaAckVersion.load();
    // Members are destroyed in reverse order: the editor goes before the window that shows it and
    // the processor it was built on.
    SorvaneAudioProcessor processor;
    FramedWindow window;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST_F(WindowedEditorZoom, TheWindowNeverGrowsBeyondTheScreensUsableArea)
{
    auto& e = open();
    const auto screen = usableArea();
    ASSERT_FALSE(screen.isEmpty());
    // On a screen that takes 200 % no request would be cut down, and the test would prove nothing.
    ASSERT_LT(largestStepThatFits(), 2.0) << "the virtual screen is large enough for 200 %";
    const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);

    struct Case
    {
        const char* how;
        std::function<void()> ask;
    };
    // The same scale has two numbers: menu results count from 1 and the settings' segments from 0,
    // so 200 % is 4 in one and 3 in the other.
    const Case cases[] = {
        {"menu 200%", [&] { e.handleZoomMenuResult(4); }},
        {"zoom in key three times",
         [&]
         {
             // Three presses from 100 % ask for 125, 150 and 200 %, so at least the last one runs
             // into the screen's limit.
             for (int i = 0; i < 3; ++i)
                 t::typeKey(window, t::key('=', command, '='));
         }},
        {"UI Scale 200%", [&] { e.getConfigPanel().onUiScaleChanged(3); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        // Each way starts from 100 %, or the zoom left by the one before would already satisfy the
        // checks.
        e.setZoom(true, 1.0);
        c.ask();
        t::runPostedMessages();
        EXPECT_LE(window.getWidth(), screen.getWidth());
        EXPECT_LE(window.getHeight(), screen.getHeight());
        EXPECT_DOUBLE_EQ(e.getZoom(), largestStepThatFits());
        EXPECT_DOUBLE_EQ(AppSettings::instance().getUiZoom(), e.getZoom());
        // The steps are exact in binary, so comparing them with == is sound. 200 % needs no branch
        // because the assertion at the top rules it out.
        EXPECT_EQ(e.getConfigPanel().getContent().uiScaleControl.getSelectedIndex(),
                  e.getZoom() == 1.25 ? 1 : (e.getZoom() == 1.5 ? 2 : 0));
    }

    // A zoom stored on a larger screen opens at the largest that fits this one.
    editor.reset();
    // Stored only after the old editor is gone and before the new one reads it. The reference e
    // ended with that old editor, so the checks below go through the member.
    AppSettings::instance().setUiZoom(2.0);
    open();
    EXPECT_LE(window.getHeight(), screen.getHeight());
    EXPECT_DOUBLE_EQ(editor->getZoom(), largestStepThatFits());
}

TEST_F(WindowedEditorZoom, TheZoomMenuOpensAtThePointer)
{
    auto& e = open();
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    // A spot where no control lies (between those of the top strip), so the editor itself takes
    // the click.
    juce::Point<float> spot;
    // The origin stands for nothing found and ends both loops once replaced. The search starts at
    // 2, so a real spot is never the origin; y 2 in the editor is y 60 in the window.
    for (int y = 2; y < e.getHeight() && spot.isOrigin(); y += 2)
        for (int x = 2; x < e.getWidth() && spot.isOrigin(); x += 2)
            if (const auto p = juce::Point<float>((float) x, (float) (y + FramedWindow::barHeight));
                t::componentAt(window, p) == &e)
                spot = p;
    ASSERT_FALSE(spot.isOrigin()) << "the window has no empty spot";
    const auto send = [&](juce::ModifierKeys mods)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, spot, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };
    // The pointer is moved to the spot with no button down first, so that the next event is a
    // press there and the last its release.
    send({});
    send(t::rightButton);
    send({});

    juce::Component* menu = nullptr;
    ASSERT_TRUE(t::pumpUntil(
        [&]
        {
            // The menu is a desktop window of its own and not a child of the editor, so it is
            // looked for among the desktop's components.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent(i); c != &window && c->isShowing())
                    menu = c;
            return menu != nullptr;
        }))
        << "no menu opened";
    const auto click = window.localPointToGlobal(spot).roundToInt();
    const auto bounds = menu->getScreenBounds();
    // A menu may open beside the pointer instead of under it, hence the 4 pixels allowed on each
    // side.
    EXPECT_TRUE(bounds.expanded(4).contains(click)) << bounds.toString() << " around " << click.toString();
}

TEST_F(WindowedEditorZoom, ZoomingNearTheScreensEdgeMovesTheWindowBackOntoIt)
{
    auto& e = open();
    const auto screen = usableArea();
    ASSERT_GE(largestStepThatFits(), 1.25) << "the virtual screen is too small for 125 %";
    const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    // The component's bounds leave out the frame the window system draws, which has to stay on the
    // screen too.
    const auto outerBounds = [&] { return peer->getFrameSize().addedTo(window.getScreenBounds()); };

    struct Case
    {
        const char* how;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"zoom in key", [&] { t::typeKey(window, t::key('=', command, '=')); }},
        {"menu 125%", [&] { e.handleZoomMenuResult(2); }},
        {"UI Scale 125%", [&] { e.getConfigPanel().onUiScaleChanged(1); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        e.setZoom(true, 1.0);
        // 10 pixels in from the usable area's bottom-right corner.
        const auto outer = outerBounds();
        // The window is moved by the distance its outer edge lacks, since the position set is that
        // of the inner area. With the screen ending at 1280 and the frame at 900 it moves 370 and
        // the frame ends at 1270.
        window.setTopLeftPosition(window.getX() + screen.getRight() - 10 - outer.getRight(),
                                  window.getY() + screen.getBottom() - 10 - outer.getBottom());
        // The window system moves windows in its own time, so the positions are read only once
        // they have settled.
        ASSERT_TRUE(t::settleWindow(window));
        c.ask();
        ASSERT_TRUE(t::settleWindow(window));
        ASSERT_DOUBLE_EQ(e.getZoom(), 1.25);
        EXPECT_TRUE(screen.contains(outerBounds())) << outerBounds().toString() << " on " << screen.toString();

        // Back to 100 % the window stays where it was moved: nothing jumps back.
        const auto moved = window.getScreenPosition();
        // Menu result 1 is 100 %. The smaller window fits where it stands, so there is no reason
        // to move it.
        e.handleZoomMenuResult(1);
        ASSERT_TRUE(t::settleWindow(window));
        EXPECT_EQ(window.getScreenPosition(), moved);
    }
}

TEST_F(WindowedEditorZoom, TheSettingsOfferTheScalesTheZoomMenuOffers)
{
    auto& e = open();
    ASSERT_LT(largestStepThatFits(), 2.0) << "the virtual screen is large enough for 200 %";
    // The button's position is relative to the editor, while the click is given in the window,
    // which has the bar on top.
    ASSERT_TRUE(
        t::clickInWindow(window, window.getLocalPoint(&e, e.getSettingsButton().getBounds().getCentre()).toFloat()));
    t::runPostedMessages();
    ASSERT_TRUE(e.getConfigPanel().isVisible());
    auto& scale = e.getConfigPanel().getContent().uiScaleControl;

    auto menu = Editor::buildZoomMenu(e.getZoom(), e.zoomThatFitsScreen(2.0));
    juce::PopupMenu::MenuItemIterator item(menu);
    // Menu items and segments are compared by position, so both must list the scales in the same
    // order.
    for (int i = 0; item.next(); ++i)
        EXPECT_EQ(scale.isSegmentOffered(i), item.getItem().isEnabled) << item.getItem().text;

    // A scale the screen cannot take is not picked by a click either.
    const float segment = (float) scale.getWidth() / 4.0f;
    // 3.5 segments is the middle of the fourth, the 200 % one: in a control 200 wide that is x
    // 175.
    t::click(scale, {segment * 3.5f, (float) scale.getHeight() / 2.0f});
    t::runPostedMessages();
    EXPECT_DOUBLE_EQ(e.getZoom(), 1.0);
    EXPECT_EQ(scale.getSelectedIndex(), 0);
}
