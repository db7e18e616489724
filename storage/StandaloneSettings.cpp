/*
 * Locates, checks and saves the settings file of the standalone program. The check reads the file
 * as key and value pairs, then looks inside two of them, the audio setup and the plug-in state. A
 * file with no problem stays where it is; otherwise the problem found becomes the reason it is set
 * aside. Since the options switch off JUCE's own saving, saveStandaloneSettings does the writing.
 */
#include "storage/StandaloneSettings.h"

#include "storage/AppSettings.h"
#include "storage/DamagedFiles.h"
#include "storage/Folders.h"
#include "storage/SafeXmlReader.h"
#include "storage/SaveFailures.h"
#include "storage/SettingsFileWriter.h"

namespace halvek
{
juce::PropertiesFile::Options standaloneSettingsOptions()
{
    // JUCE joins name, suffix and folder again in getDefaultFile, so the three parts must together
    // give this path back.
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
    // A missing attribute passes, and so does "48000.0"; "4.8e4" fails on its "e".
    return !xml->hasAttribute(rateAttribute) || (rate.length() <= 32 && rate.containsOnly("0123456789."));
}
} // namespace

juce::Result decodeStoredState(const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const auto dot = text.indexOfChar('.');
    // Without a dot the index is -1; jmax makes that an empty length, and the next test refuses
    // it.
    const auto length = text.substring(0, juce::jmax(0, dot));
    if (dot < 1 || dot > 10 || !length.containsOnly("0123456789"))
        return juce::Result::fail("the stored plug-in state does not start with its length");
    // At most ten digits get here, so the number fits 64 bits. 8388616 passes; 8388617 is refused
    // before anything is decoded.
    if (length.getLargeIntValue() > maxStoredStateBytes)
        return juce::Result::fail("the stored plug-in state claims " + length + " bytes, more than any state holds");
    if (!out.fromBase64Encoding(text))
        return juce::Result::fail("the stored plug-in state cannot be decoded");
    return juce::Result::ok();
}

bool setAsideDamagedStandaloneSettings(juce::String* leftInPlace)
{
    return setAsideDamagedStandaloneSettings(standaloneSettingsOptions().getDefaultFile(), leftInPlace);
}

bool setAsideDamagedStandaloneSettings(const juce::File& file, juce::String* leftInPlace)
{
    if (!file.exists())
        return false;
    // Keys are matched with their case.
    juce::StringPairArray values(false);
    juce::String problem;
    if (AppSettings::readSettingsFile(file, values, problem))
    {
        juce::MemoryBlock state;
        const auto stateRead = values.containsKey("filterState") ? decodeStoredState(values["filterState"], state)
                                                                 : juce::Result::ok();
        // The audio setup is judged first, so its reason is the one reported when both values are
        // bad.
        if (!sampleRateReadsSafely(values["audioSetup"]))
            problem = "the audio device's sample rate is no plain number";
        else if (stateRead.failed())
            problem = stateRead.getErrorMessage();
        else
            return false;
    }
    // An empty File means the move failed. The function still returns true then, so only
    // leftInPlace tells the caller that the file is still there.
    if (setAsideDamagedFile(file, problem + "; the program starts over with its default audio device", true) ==
            juce::File() &&
        leftInPlace != nullptr)
        *leftInPlace = file.getFullPathName() + " could not be read (" + problem + ") nor moved aside";
    return true;
}
juce::Result saveStandaloneSettings(juce::PropertiesFile& settings)
{
    const auto saved = SettingsFileWriter::save(settings);
    // Success is noted as well as failure, and the caller gets the same result.
    SaveFailures::note(SaveFailures::Kind::standalone, saved);
    return saved;
}
} // namespace halvek
