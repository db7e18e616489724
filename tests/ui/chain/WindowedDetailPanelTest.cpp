// The gear selector closes on Esc only when it holds the keyboard focus: a real window on the
// virtual screen (see tools/with-display.sh).

#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "support/TestSupport.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/SlotBlock.h"
#include "ui/shell/ThemeScope.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

// In the Flow view the detail area is on screen when the selector opens; in the Rack view the editor
// opens the selector first and then slides the hidden area in. Either way Esc closes the selector.
TEST(WindowedDetailPanel, TheOpenedSelectorTakesTheFocusOnceItShows)
{
    if (!t::hasDisplay())
        GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";

    juce::Component themeOwner;
    sorvane::theme::ThemeScope theme{themeOwner};
    t::LayoutProcessor host;
    SlotChain chain;
    halvek::SlotBlock block(&chain.getSlot(0), 0, &host.apvts, slotEnableParamId(0));
    const std::vector<ModuleInfo> gear{{"b", "Boost", 0, {}}, {"a", "Amp", 1, {}}};

    for (const bool hiddenWhenOpened : {false, true})
    {
        t::EditorStandIn window;
        window.setTopLeftPosition(100, 100);
        window.setWantsKeyboardFocus(true);
        halvek::DetailPanel detail(&host.apvts);
        int closed = 0;
        detail.onSelectorClosed = [&] { ++closed; };
        detail.setBounds(0, 270, 1066, 330);
        window.layer.addChildComponent(detail);
        detail.setVisible(!hiddenWhenOpened);
        ASSERT_TRUE(t::openWindow(window)) << "the window did not get the focus";

        detail.showModuleSelector(&block, gear, 1);
        if (hiddenWhenOpened)
            detail.setVisible(true);
        EXPECT_TRUE(t::pumpUntil([&] { return detail.getSelector().hasKeyboardFocus(true); }))
            << "hidden when opened: " << hiddenWhenOpened;
        EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::escapeKey)));
        EXPECT_EQ(closed, 1) << "hidden when opened: " << hiddenWhenOpened;
        EXPECT_FALSE(detail.isSelectorOpen());
        EXPECT_TRUE(window.shortcuts.isEmpty()) << window.shortcuts.joinIntoString(" ");
        window.removeFromDesktop();
    }
}
