#include "standalone/JackMessageSilencer.h"

#include <dlfcn.h>

namespace halvek
{
namespace
{
void dropMessage(const char*) {}

// libjack, loaded once and kept: ALSA's JACK PCM loads the same library when it is opened, so
// its messages go through the functions set here. Never unloaded, as libjack leaves state behind.
void* jackLibrary()
{
    static void* const library = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    return library;
}
} // namespace

JackMessageSilencer::JackMessageSilencer()
{
    auto* library = jackLibrary();
    if (library == nullptr)
        return;
    // The functions libjack prints through are public variables of its API (jack/jack.h).
    auto* error = reinterpret_cast<Print*>(dlsym(library, "jack_error_callback"));
    auto* info = reinterpret_cast<Print*>(dlsym(library, "jack_info_callback"));
    if (error == nullptr || info == nullptr)
        return;
    errorFunction = error;
    infoFunction = info;
    savedError = *error;
    savedInfo = *info;
    *error = dropMessage;
    *info = dropMessage;
}

JackMessageSilencer::~JackMessageSilencer()
{
    if (errorFunction == nullptr)
        return;
    *errorFunction = savedError;
    *infoFunction = savedInfo;
}

bool JackMessageSilencer::choosesJack(const juce::XmlElement* deviceSetup)
{
    if (deviceSetup == nullptr)
        return false;
    for (const auto* attribute : {"deviceType", "audioOutputDeviceName", "audioInputDeviceName"})
        if (deviceSetup->getStringAttribute(attribute).containsIgnoreCase("jack"))
            return true;
    return false;
}
} // namespace halvek
