#include "storage/StandaloneSettings.h"

#include "storage/AppSettings.h"
#include "storage/DamagedFiles.h"
#include "storage/Folders.h"
#include "storage/SafeXmlReader.h"

namespace halvek
{
juce::PropertiesFile::Options standaloneSettingsOptions()
{
    const auto file = folders::standaloneSettingsFile();
    juce::PropertiesFile::Options options;
    options.applicationName = file.getFileNameWithoutExtension();
    options.filenameSuffix = file.getFileExtension();
    // JUCE puts the folder name below "~" on Linux; an absolute folder name is taken as it is.
    options.folderName = file.getParentDirectory().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    // JUCE's writer takes a file cut short by a full disk for a saved one: the program saves it.
    options.doNotSave = true;
    return options;
}

namespace
{
// JUCE writes the device's sample rate as a plain decimal ("48000.0"); its reader overflows on a
// long exponent, so nothing else reaches it.
bool sampleRateReadsSafely(const juce::String& audioSetup)
{
    if (!audioSetup.trimStart().startsWithChar('<'))
        return true;
    const auto xml = SafeXmlReader::parse(audioSetup);
    if (xml == nullptr)
        return true;
    constexpr const char* rateAttribute = "audioDeviceRate";
    const auto rate = xml->getStringAttribute(rateAttribute);
    return !xml->hasAttribute(rateAttribute) || (rate.length() <= 32 && rate.containsOnly("0123456789."));
}
} // namespace

bool setAsideDamagedStandaloneSettings()
{
    return setAsideDamagedStandaloneSettings(standaloneSettingsOptions().getDefaultFile());
}

bool setAsideDamagedStandaloneSettings(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    juce::StringPairArray values(false);
    juce::String problem;
    if (AppSettings::readSettingsFile(file, values, problem))
    {
        if (sampleRateReadsSafely(values["audioSetup"]))
            return false;
        problem = "the audio device's sample rate is no plain number";
    }
    setAsideDamagedFile(file, problem + "; the program starts over with its default audio device", true);
    return true;
}
} // namespace halvek
