// What the open window repaints on its own, tick after tick: nothing while nothing it shows changes
// (meters at silence, a tuner without a note or with a steady reading), and only the tuner's card
// while a note changes the reading. Every repaint of a full-window overlay repaints all the views
// beneath it, so a tuner that repaints itself whole costs as much as the whole window.

#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/GuiTestSupport.h"
#include "support/RepaintRecorder.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/TunerPanel.h"

#include <cmath>
#include <gtest/gtest.h>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
void collectTimers(juce::Component& c, std::vector<juce::Timer*>& timers)
{
    if (auto* timer = dynamic_cast<juce::Timer*>(&c); timer != nullptr && timer->isTimerRunning())
        timers.push_back(timer);
    for (auto* child : c.getChildren())
        collectTimers(*child, timers);
}

class EditorRepaint : public ::testing::TestWithParam<int>
{
protected:
    EditorRepaint() : savedAck(UiPrefs::instance().eulaAckVersion.load())
    {
        UiPrefs::instance().eulaAckVersion = 1; // no first-run card over the window
        AppSettings::instance().setViewMode(GetParam());
        // As a host or the standalone's device starts it: the engine gets ready and the loading
        // overlay goes.
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<Editor>(processor);
        // The factory library loads in the background; the window shows it loaded.
        for (int i = 0; i < 500 && !(processor.loader.isIdle() && processor.engineReady.load()); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        t::runPostedMessages();
        editor->setVisible(true); // as on the desktop, where repaints reach the window
        recorder = std::make_unique<t::RepaintRecorder>(*editor);
    }

    ~EditorRepaint() override
    {
        recorder.reset();
        editor.reset();
        t::runPostedMessages();
        processor.releaseResources();
        UiPrefs::instance().eulaAckVersion = savedAck;
    }

    // One round of every timer of the window, as the message loop runs them, and what it asked to
    // repaint.
    juce::RectangleList<int> tickWindow(int rounds = 1)
    {
        recorder->take();
        for (int i = 0; i < rounds; ++i)
        {
            std::vector<juce::Timer*> timers;
            collectTimers(*editor, timers);
            for (auto* timer : timers)
                timer->timerCallback();
        }
        return recorder->take();
    }

    // 50 ms of a sine into the tuner's ring, as the audio thread feeds it.
    void play(double hz)
    {
        std::vector<float> block(2400);
        for (auto& s : block)
        {
            s = 0.4f * (float) std::sin(phase);
            phase += juce::MathConstants<double>::twoPi * hz / 48000.0;
        }
        processor.pitchDetector.push(block.data(), (int) block.size());
    }

    juce::Rectangle<int> tunerCard()
    {
        auto& tuner = editor->getTunerPanel();
        return editor->getLocalArea(&tuner, tuner.getCardBounds());
    }

    int savedAck;
    SorvaneAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<t::RepaintRecorder> recorder;
    double phase = 0.0;
};

std::string viewName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == Editor::Live ? "Live" : info.param == Editor::Flow ? "Flow" : "Rack";
}
} // namespace

TEST_P(EditorRepaint, AnIdleWindowRepaintsNothing)
{
    tickWindow(40); // whatever was still settling after the window opened
    const auto asked = tickWindow(20);
    juce::String areas;
    for (const auto& r : asked)
        areas << r.toString() << "; ";
    EXPECT_TRUE(asked.isEmpty()) << "asked to repaint " << areas;
}

TEST_P(EditorRepaint, TheTunerRepaintsOnlyItsCardAndOnlyWhenItsReadingChanges)
{
    editor->toggleTuner();
    tickWindow(40);
    const auto card = tunerCard();

    auto asked = tickWindow(10);
    EXPECT_TRUE(asked.isEmpty()) << "no note: " << asked.getBounds().toString();

    // A note that changes every tick changes the card every tick (once the detector's median of
    // five readings is full), and only the card.
    double hz = 100.0;
    for (int i = 0; i < 7; ++i)
    {
        play(hz += 1.0);
        tickWindow();
    }
    for (int i = 0; i < 10; ++i)
    {
        play(hz += 1.0);
        asked = tickWindow();
        EXPECT_FALSE(asked.isEmpty()) << i;
        EXPECT_TRUE(card.contains(asked.getBounds())) << i << ": " << asked.getBounds().toString();
    }

    // A reading that holds (the same input once the median of the last readings has settled on
    // it, then the hold after the note) repaints nothing, until the reading clears.
    tickWindow(3);
    asked = tickWindow(5);
    EXPECT_TRUE(asked.isEmpty()) << "the same reading: " << asked.getBounds().toString();
    processor.pitchDetector.push(std::vector<float>(8192).data(), 8192);
    int repaints = 0;
    for (int i = 0; i < 20; ++i)
    {
        asked = tickWindow();
        repaints += asked.isEmpty() ? 0 : 1;
        EXPECT_TRUE(asked.isEmpty() || card.contains(asked.getBounds())) << asked.getBounds().toString();
    }
    EXPECT_EQ(repaints, 1) << "the reading clears once";
    EXPECT_FALSE(editor->getTunerPanel().hasPitch());
}

INSTANTIATE_TEST_SUITE_P(Views, EditorRepaint, ::testing::Values(Editor::Live, Editor::Flow, Editor::Rack), viewName);
