#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// Keeps libjack's messages off standard error for as long as it lives. The audio device probe at
// a start opens every ALSA PCM it may pick, ALSA's JACK PCM among them where the machine has one;
// without a JACK server libjack then prints "Cannot connect to server socket" and more at every
// start, although the user never chose JACK and can do nothing about it. Within the scope its error
// and info messages are dropped; the functions in place before come back after. Without libjack it
// does nothing. Message thread only (no other thread uses libjack while the program starts).
class JackMessageSilencer
{
public:
    JackMessageSilencer();
    ~JackMessageSilencer();

    // libjack was found and is kept quiet.
    bool isSilencing() const { return errorFunction != nullptr; }

    // Whether the saved audio device setup (JUCE's "DEVICESETUP") chose a JACK device or type: then
    // its messages are what tells the user why it does not start.
    static bool choosesJack(const juce::XmlElement* deviceSetup);

private:
    using Print = void (*)(const char*);
    Print* errorFunction = nullptr;
    Print* infoFunction = nullptr;
    Print savedError = nullptr, savedInfo = nullptr;

    JUCE_DECLARE_NON_COPYABLE(JackMessageSilencer)
};
} // namespace halvek
