// Sliders bound to host parameters follow changes a host makes on its own threads at the next poll,
// however many a window holds, also while attachments go away during a poll.

#include "support/LayoutProcessor.h"
#include "support/TestSupport.h"
#include "ui/shell/PolledSliderAttachment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace t = sorvane::test;
using halvek::PolledSliderAttachment;

// The three steps share the same bound sliders and build on one another: the attachments dropped
// in one step stay gone in the next, so their order matters.
TEST(PolledSliderAttachment, ManySlidersFollowParametersMovedOffTheMessageThread)
{
    t::LayoutProcessor layout;
    // The slider sits behind a pointer so that its address holds when the vector grows. Members
    // are destroyed in reverse order, so an attachment goes before the slider it was given.
    struct Bound
    {
        juce::RangedAudioParameter* parameter;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<PolledSliderAttachment> attachment;
    };
    std::vector<Bound> bound;
    for (auto* p : layout.getParameters())
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*>(p))
        {
            auto slider = std::make_unique<juce::Slider>();
            auto attachment = std::make_unique<PolledSliderAttachment>(layout.apvts, f->paramID, *slider);
            bound.push_back({f, std::move(slider), std::move(attachment)});
        }
    // Also keeps the fixed indices used below in range.
    ASSERT_GE(bound.size(), 100u);

    // Joining means that the parameters have all been set before the wait for the sliders begins.
    const auto moveOffTheMessageThread = [&](float to)
    {
        std::thread(
            [&]
            {
                for (auto& b : bound)
                    b.parameter->setValueNotifyingHost(to);
            })
            .join();
    };
    const auto following = [&]
    {
        return std::all_of(bound.begin(), bound.end(),
                           [](const Bound& b)
                           {
                               // The tolerance grows with the value: at 20000 it is about 0.02,
                               // near zero about 0.000001.
                               const double shown = b.parameter->convertFrom0to1(b.parameter->getValue());
                               return b.attachment == nullptr ||
                                      std::abs(b.slider->getValue() - shown) <= 1.0e-6 * (1.0 + std::abs(shown));
                           });
    };

    struct Step
    {
        const char* what;
        float to;
        std::function<void()> before;
    };
    const Step steps[] = {
        {"every attachment", 0.25f, [] {}},
        {"half of them gone", 0.75f,
         [&]
         {
             // Even indices go, odd ones stay, so the last step still has attachments at 1, 3 and
             // the last odd index.
             for (size_t i = 0; i < bound.size(); i += 2)
                 bound[i].attachment.reset();
         }},
        // A slider's change may rebuild a panel: attachments polled before and after it go mid-poll.
        {"attachments going during a poll", 0.5f,
         [&]
         {
             bound[3].slider->onValueChange = [&]
             {
                 bound[1].attachment.reset();
                 // Picks the last odd index: 99 for a size of 100 and also for 101.
                 bound[bound.size() - 1 - bound.size() % 2].attachment.reset();
             };
         }},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        s.before();
        moveOffTheMessageThread(s.to);
        EXPECT_TRUE(t::pumpUntil(following, 5000));
    }
    EXPECT_EQ(bound[1].attachment, nullptr) << "the slider's change ran during the poll";
}
