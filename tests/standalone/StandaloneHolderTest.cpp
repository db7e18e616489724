#include "standalone/StandaloneHolder.h"

#include "FakeAudioDevice.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace
{
using sorvane::test::FakeAudioDeviceType;

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// What the process writes to standard error while `run` runs.
juce::String standardErrorDuring(const std::function<void()>& run, const juce::File& capture)
{
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(capture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return capture.loadFileAsString();
}

// An environment variable set for a scope, then as it was.
struct ScopedVariable
{
    ScopedVariable(const char* name, const juce::String& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable()
    {
        if (previous.has_value())
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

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

// A machine with JACK's library and ALSA's JACK PCM but no JACK server: the audio device probe of
// every start opens that PCM, and libjack's "Cannot connect to server socket" lines reached the
// terminal although the user never chose JACK. They show only when the saved setup chose JACK.
TEST(StandaloneHolder, AStartPrintsJacksComplaintsOnlyWhenJackIsChosen)
{
    if (dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL) == nullptr)
        GTEST_SKIP() << "needs JACK's library (libjack.so.0)";

    // The program's ALSA knows one device: the JACK PCM, with no server behind it.
    const auto folder = sorvane::test::makeScratchFolder("alsa-jack");
    const auto config = folder.getChildFile("asound.conf");
    ASSERT_TRUE(config.replaceWithText("pcm_type.sorvanejack { lib \"" + juce::String(SORVANE_TEST_ALSA_JACK_PCM) +
                                       "\" }\n"
                                       "pcm.jack { type sorvanejack hint { show on description \"JACK Audio "
                                       "Connection Kit\" } }\n"));
    const ScopedVariable alsa("ALSA_CONFIG_PATH", config.getFullPathName());
    const ScopedVariable noServer("JACK_NO_START_SERVER", "1");

    struct Case
    {
        const char* what;
        const char* savedOutput; // the saved setup's output device, none on a first start
        bool printed;
    };
    const Case cases[] = {
        {"first start", nullptr, false},
        {"a device that is gone: the probe picks another", "USB Audio CODEC", false},
        {"JACK chosen", "JACK Audio Connection Kit", true},
        {"first start again: the messages are kept quiet again", nullptr, false},
    };
    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        if (c.savedOutput != nullptr)
        {
            juce::XmlElement setup("DEVICESETUP");
            setup.setAttribute("deviceType", "ALSA");
            setup.setAttribute("audioOutputDeviceName", c.savedOutput);
            setup.setAttribute("audioInputDeviceName", c.savedOutput);
            settings.setValue("audioSetup", &setup);
        }
        const auto printed = standardErrorDuring([&settings] { halvek::StandaloneHolder holder(&settings); },
                                                 folder.getChildFile("stderr.txt"));
        EXPECT_EQ(printed.contains("Cannot connect to server"), c.printed) << c.what << ":\n" << printed;
    }
}
} // namespace

// A stored plug-in state that cannot be decoded does not end the program: the holder starts the
// plug-in from its defaults, drops the state and keeps the file as it was aside.
TEST(StandaloneHolder, AStoredStateThatCannotBeDecodedLeavesThePluginOnItsDefaults)
{
    setenv("ALSA_PLUGIN_DIR", "/nonexistent", 1);
    for (const char* state : {"-1.AAAA", "4000000000.AAAA", "x.AAAA"})
    {
        SCOPED_TRACE(state);
        juce::PropertiesFile::Options options;
        options.applicationName = "Standalone";
        options.filenameSuffix = "settings";
        options.folderName = sorvane::test::makeScratchFolder("holder-state").getFullPathName();
        const auto file = options.getDefaultFile();
        {
            juce::PropertiesFile written(options);
            written.setValue("filterState", state);
            ASSERT_TRUE(written.save());
        }
        juce::PropertiesFile settings(options);
        {
            halvek::StandaloneHolder holder(&settings);
            ASSERT_NE(holder.processor, nullptr);
        }
        EXPECT_NE(settings.getValue("filterState"), state);
        const auto asides = file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bad-*");
        ASSERT_EQ(asides.size(), 1);
        EXPECT_TRUE(asides[0].loadFileAsString().contains(state));
    }
}
