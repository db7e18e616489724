#include "storage/UiPrefs.h"

#include "storage/AtomicFileWriter.h"
#include "storage/JsonWriter.h"
#include "storage/Folders.h"
#include "storage/DamagedFiles.h"
#include "storage/SafeJsonReader.h"
#include "storage/SaveFailures.h"

#include <iostream>
#include <limits>

namespace
{
constexpr const char* fileName = "ui-prefs.json";

juce::var readObject(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    // JUCE counts arrays as objects too; only a JSON object holds a DynamicObject.
    juce::var parsed;
    const auto result = halvek::SafeJsonReader::parseFile(file, parsed);
    if (result.wasOk() && parsed.getDynamicObject() != nullptr)
        return parsed;
    // Refused, it is kept aside before the next save writes fresh preferences over it.
    halvek::setAsideDamagedFile(
        file, result.failed() ? result.getErrorMessage() : juce::String("not a JSON object"), true);
    return {};
}

// The acknowledged notice version of a record; anything that is not a version number counts as none.
int ackVersionOf(const juce::var& object)
{
    int version = 0;
    halvek::SafeJsonReader::intIn(object.getProperty("eulaAckVersion", 0), std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max(), version);
    return version;
}

juce::String withCrLf(const juce::String& text)
{
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}
} // namespace

namespace
{
struct SeededPrefs
{
    UiPrefs prefs{UiPrefs::defaultSharedFile(), UiPrefs::defaultUserFile()};
    SeededPrefs() { prefs.seedIfMissing(false, false, 0.0f); }
};
} // namespace

UiPrefs& UiPrefs::instance()
{
    static SeededPrefs seeded;
    return seeded.prefs;
}

UiPrefs::UiPrefs(const juce::File& shared, const juce::File& user) : sharedFile(shared), userFile(user)
{
    load();
}

juce::File UiPrefs::defaultSharedFile()
{
    return halvek::folders::sharedFolder().getChildFile(fileName);
}

juce::File UiPrefs::defaultUserFile()
{
    return halvek::folders::userAppDataFolder().getChildFile(fileName);
}

void UiPrefs::load()
{
    uiScale = 0.0f;
    alwaysShowValue = false;
    autoGain = false;
    eulaAckVersion.store(0);
    loadedFrom = juce::File();
    loaded = false;

    juce::File source = sharedFile;
    auto object = readObject(sharedFile);
    if (object.getDynamicObject() == nullptr)
    {
        source = userFile;
        object = readObject(userFile);
    }
    if (object.getDynamicObject() == nullptr)
        return;

    // Kept and written back as it is, as long as it is a float at all.
    constexpr float largest = std::numeric_limits<float>::max();
    float scale = 0.0f;
    uiScale =
        halvek::SafeJsonReader::floatIn(object.getProperty("uiScale", 0.0), -largest, largest, scale) ? scale : 0.0f;
    alwaysShowValue = (bool) object.getProperty("alwaysShowValue", false);
    autoGain = (bool) object.getProperty("autoGain", false);
    if (object.hasProperty("eulaAckVersion"))
        eulaAckVersion.store(ackVersionOf(object));
    // An account that cannot write the shared file keeps its acknowledgement in its own file; read
    // from the shared one alone it would be asked again at every start.
    if (source == sharedFile)
    {
        const auto user = readObject(userFile);
        if (user.getDynamicObject() != nullptr && user.hasProperty("eulaAckVersion"))
            eulaAckVersion.store(juce::jmax(eulaAckVersion.load(), ackVersionOf(user)));
    }
    loadedFrom = source;
    loaded = true;
}

void UiPrefs::seedIfMissing(bool alwaysShowValueIn, bool autoGainIn, float uiScaleIn)
{
    if (loaded)
        return;
    alwaysShowValue = alwaysShowValueIn;
    autoGain = autoGainIn;
    uiScale = uiScaleIn;
    save();
}

bool UiPrefs::save()
{
    auto* object = new juce::DynamicObject();
    juce::var record(object);
    object->setProperty("uiScale", (double) uiScale);
    object->setProperty("alwaysShowValue", alwaysShowValue);
    object->setProperty("autoGain", autoGain);

    const auto primary = loadedFrom != juce::File() ? loadedFrom : sharedFile;
    const auto secondary = userFile;

    // Another account or process may have acknowledged a newer notice: never write a smaller one.
    int ack = eulaAckVersion.load();
    for (const auto& f : {primary, secondary})
    {
        const auto onDisk = readObject(f);
        if (onDisk.getDynamicObject() != nullptr && onDisk.hasProperty("eulaAckVersion"))
            ack = juce::jmax(ack, ackVersionOf(onDisk));
    }
    eulaAckVersion.store(ack);
    object->setProperty("eulaAckVersion", ack);

    const auto text = withCrLf(halvek::toJsonText(record, false, 15));
    // The record is lost only when neither file takes it; the notice gives the reason of each.
    juce::StringArray reasons;
    for (const auto& target : {primary, secondary})
    {
        if (target == juce::File())
            continue;
        const auto written = halvek::AtomicFileWriter::writeText(target, text);
        if (written.wasOk())
        {
            halvek::SaveFailures::note(halvek::SaveFailures::Kind::uiPrefs, written);
            loadedFrom = target;
            loaded = true;
            return true;
        }
        reasons.addIfNotAlreadyThere(written.getErrorMessage());
    }
    if (!reasons.isEmpty())
        halvek::SaveFailures::note(halvek::SaveFailures::Kind::uiPrefs,
                                   juce::Result::fail(reasons.joinIntoString("\n")));
    return false;
}
