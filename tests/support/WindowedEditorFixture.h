#pragma once

// The real editor in a window of its own on a virtual screen, with the focus, the way a host's or
// the standalone's window holds it. For the suites named Windowed* (ctest runs those through
// tools/with-display.sh); each skips when there is no display.

#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace sorvane::test
{
class WindowedEditorFixture : public ::testing::Test
{
protected:
    using Editor = SorvaneAudioProcessorEditor;

    void SetUp() override
    {
        prepareProcessor();
        if (IsSkipped() || HasFatalFailure())
            return;
        openEditor();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        hostWindow.removeFromDesktop();
        runPostedMessages();
        UiPrefs::instance().eulaAckVersion = savedAck;
        AppSettings::instance().setViewMode(Editor::Flow);
    }

    // The flow view at 100 %, no first-run card over the window, and a running engine, so that no
    // loading veil covers the window.
    void prepareProcessor()
    {
        if (!hasDisplay())
            GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
        UiPrefs::instance().eulaAckVersion = 1;
        AppSettings::instance().setViewMode(Editor::Flow);
        AppSettings::instance().setUiZoom(1.0);
        processor.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(pumpUntil([&] { return processor.engineReady.load(); }, 10000));
    }

    // The editor is a child of a window that uses no keys itself: a key nothing in the editor has
    // the focus for is lost. The window wants the focus, as every top-level window of JUCE does.
    // Suites that only click leave the keys where the window manager put them.
    void openEditor()
    {
        editor = std::make_unique<Editor>(processor);
        hostWindow.setWantsKeyboardFocus(takesKeys);
        hostWindow.setBounds(50, 50, editor->getWidth(), editor->getHeight());
        hostWindow.addAndMakeVisible(*editor);
        ASSERT_TRUE(openWindow(hostWindow)) << "the window did not get the focus";
        runPostedMessages();
        if (!takesKeys)
            return;
        editor->grabKeyboardFocus();
        ASSERT_TRUE(editor->hasKeyboardFocus(false));
    }

    // A menu window of JUCE's (a PopupMenu) showing on the desktop, other than the editor's window.
    juce::Component* menuWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != &hostWindow && c->isShowing())
                return c;
        return nullptr;
    }

    bool takesKeys = true;
    const int savedAck = UiPrefs::instance().eulaAckVersion.load();
    SorvaneAudioProcessor processor;
    juce::Component hostWindow;
    std::unique_ptr<Editor> editor;
};
} // namespace sorvane::test
