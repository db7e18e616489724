#include "FakeAudioDevice.h"
#include "standalone/StandaloneHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
using sorvane::test::FakeAudioDeviceType;

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The standalone program started with the input unmuted (as its settings file says after the user
// unmuted it once) on an ALSA device routed to JACK, which reports two active inputs for the one it
// passes and leaves a null pointer after it in its channel list: it plays a few seconds of audio.
TEST(StandaloneHolder, PlaysWithTheInputUnmutedOnADeviceThatPassesFewerInputsThanItReports)
{
    // The holder looks at the machine's real devices before the fake one is chosen; ALSA's plug-ins
    // (libasound2-plugins' JACK PCM leaks when it is unloaded) play no part in this.
    setenv("ALSA_PLUGIN_DIR", "/nonexistent", 1);

    juce::PropertySet settings;
    settings.setValue("shouldMuteInput", false);
    halvek::StandaloneHolder holder(&settings);
    ASSERT_NE(holder.processor, nullptr);

    auto fakeType = std::make_unique<FakeAudioDeviceType>(512);
    auto* type = fakeType.get();
    holder.deviceManager.addAudioDeviceType(std::move(fakeType));
    holder.deviceManager.setCurrentAudioDeviceType("Fake ALSA", true);
    ASSERT_NE(type->lastDevice, nullptr);
    auto* device = type->lastDevice;
    ASSERT_EQ(holder.deviceManager.getCurrentAudioDevice(), device);
    ASSERT_NE(device->currentCallback(), nullptr);
    EXPECT_EQ(device->getActiveInputChannels().countNumberOfSetBits(), 2);

    // The mute follows the settings through a value listener, on the message thread.
    pumpMessages(50);
    ASSERT_FALSE((bool) holder.getMuteInputValue().getValue());

    juce::AudioBuffer<float> output;
    const int calls = 3 * 48000 / 512;
    for (int call = 0; call < calls; ++call)
    {
        device->deliver(*device->currentCallback(), 512, 0.25f, nullptr, output);
        if (call % 16 == 0)
            pumpMessages(1);
    }

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(output.getSample(ch, i)));

    // Settings written on the way out keep JUCE's keys, so earlier files stay good.
    holder.saveAudioDeviceState();
    EXPECT_FALSE(settings.getBoolValue("shouldMuteInput", true));
    const auto setup = settings.getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "Fake ALSA");
}
} // namespace
