#include "storage/AppSettings.h"

#include "core/TypedNumber.h"
#include "storage/DamagedFiles.h"
#include "storage/Folders.h"
#include "storage/SafeXmlReader.h"
#include "storage/SaveFailures.h"
#include "storage/SettingsFileWriter.h"

#include <cmath>

namespace
{
constexpr const char* uiZoomKey = "uiZoom";
constexpr const char* viewModeKey = "viewMode";
constexpr const char* currentSkinNameKey = "currentSkinName";
// Follows the reason the settings file could neither be read nor moved aside.
constexpr const char* unsavableConsequence =
    ". Sorvane starts from its default settings, and changes to them cannot be saved until that file is moved away "
    "or its folder can be written.";

double clampZoom(double zoom)
{
    return std::isfinite(zoom) ? juce::jlimit(1.0, 2.0, zoom) : 1.0;
}

// JUCE keeps lock files in /var/tmp under the lock's name, or at the name itself when that is an
// absolute path. Beside the settings file the lock is per user (a lock file another account
// created in /var/tmp could not be opened) and leaves nothing behind outside the folder.
juce::String lockNameFor(const juce::File& folder)
{
    return folder.getChildFile("Sorvane.settings.lock").getFullPathName();
}

// An upper bound of what JUCE's writer makes of an attribute: a space, the name, '="', the value
// with every character but letters, digits and spaces counted as its longest escape "&#1114111;",
// and the closing quote.
int attributeLengthBound(const juce::String& name, const juce::String& value)
{
    int length = name.getNumBytesAsUTF8() + 4;
    for (auto p = value.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        length += c < 128 && (juce::CharacterFunctions::isLetterOrDigit(c) || c == ' ') ? 1 : 10;
        if (length > 1000000)
            break;
    }
    return length;
}

// Whether JUCE's writer can print the element as one line, as its properties file does with every
// value held as XML. JUCE 7.0.5 writes an element that follows text in its parent as an indented one,
// with the line breaks a single line has none of (a null pointer): it breaks before a child element
// that does not follow text, after the last child when that is no text, and between attributes once
// they pass its wrap length. `indented` says whether JUCE's writer has begun indenting.
bool printsOnOneLine(const juce::XmlElement& element, bool indented)
{
    if (indented)
    {
        constexpr int lineWrapLength = 60; // XmlElement::TextFormat's
        int lineLength = 0;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            if (lineLength > lineWrapLength)
                return false;
            lineLength += attributeLengthBound(element.getAttributeName(i), element.getAttributeValue(i));
        }
    }
    bool lastWasText = false;
    bool anyChild = false;
    for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        anyChild = true;
        if (child->isTextElement())
        {
            lastWasText = true;
            continue;
        }
        if (indented && !lastWasText)
            return false;
        if (!printsOnOneLine(*child, indented || lastWasText))
            return false;
        lastWasText = false;
    }
    return !(indented && anyChild && !lastWasText);
}

// JUCE parses every value that starts like XML again whenever it saves the file, and reads it back as
// one line, so such a value must pass the same checks as the file. A value with a single '<' and no
// entity cannot take JUCE's parser beyond one start tag (the key '<' is a valid shortcut).
bool survivesRewrite(const juce::String& value)
{
    if (!value.trimStart().startsWithChar('<'))
        return true;
    if (value.indexOfChar(value.indexOfChar('<') + 1, '<') < 0 && !value.containsChar('&'))
        return true;
    if (halvek::SafeXmlReader::check(value).failed())
        return false;
    const auto xml = halvek::SafeXmlReader::parse(value);
    return xml == nullptr || printsOnOneLine(*xml, false);
}
} // namespace

bool AppSettings::readSettingsFile(const juce::File& file, juce::StringPairArray& values, juce::String& problem)
{
    const auto doc = halvek::SafeXmlReader::parseFile(file, &problem);
    if (doc == nullptr)
        return false;
    if (!doc->hasTagName("PROPERTIES"))
    {
        problem = "its root element is not PROPERTIES";
        return false;
    }

    // JUCE's properties file looks every key up among those read before it: the count is bounded
    // before anything is taken, so that reading stays linear in the file.
    int count = 0;
    for (auto* e = doc->getFirstChildElement(); e != nullptr; e = e->getNextElement())
    {
        if (++count > maxValues)
        {
            problem = "it holds more than " + juce::String(maxValues) + " values, far more than the program writes";
            return false;
        }
    }

    // As JUCE's properties file reads it: a child element is the value's XML, else "val" holds it.
    for (auto* e : doc->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = e->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        const auto* xml = e->getFirstChildElement();
        if (xml != nullptr && !printsOnOneLine(*xml, false))
        {
            problem = "the value of \"" + name + "\" is XML that JUCE cannot write on one line";
            return false;
        }
        const auto value = xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : e->getStringAttribute("val");
        if (!survivesRewrite(value))
        {
            problem = "the value of \"" + name + "\" is XML that cannot be read";
            return false;
        }
        values.set(name, value);
    }
    return true;
}

juce::String AppSettings::setAsideIfDamaged(const juce::File& file)
{
    if (!file.exists())
        return {};
    juce::StringPairArray values(false);
    juce::String problem;
    if (readSettingsFile(file, values, problem))
        return {};
    if (halvek::setAsideDamagedFile(file, problem + "; the settings start over from their defaults", true) !=
        juce::File())
        return {};
    return file.getFullPathName() + " could not be read (" + problem + ") nor moved aside";
}

void AppSettings::readNothingFrom(juce::PropertiesFile::Options& options, const juce::File& damaged)
{
    // A path below the damaged file itself: nothing can be there while it is.
    options.folderName = damaged.getFullPathName();
    options.doNotSave = true;
}

AppSettings& AppSettings::instance()
{
    static AppSettings store(halvek::folders::userAppDataFolder());
    return store;
}

AppSettings::AppSettings(const juce::File& folder) : processLock(lockNameFor(folder))
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvane";
    options.filenameSuffix = "settings";
    // JUCE puts the folder name below "~" on Linux; an absolute folder name is taken as it is.
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.processLock = &processLock;
    options.doNotSave = true; // Saved by modify() through the program's file writer.

    // JUCE's properties file reads the file with its own XML parser as soon as it opens: a damaged
    // file goes aside first, and the store starts from its defaults.
    {
        const juce::InterProcessLock::ScopedLockType lock(processLock);
        unsavableReason = setAsideIfDamaged(options.getDefaultFile());
    }
    if (unsavableReason.isNotEmpty())
        readNothingFrom(options, options.getDefaultFile());
    setStorageParameters(options);
    // Each window tells it once, as it tells a failed save: the settings start from their defaults
    // and no change to them is kept.
    if (unsavableReason.isNotEmpty())
        halvek::SaveFailures::note(halvek::SaveFailures::Kind::unsavableSettings,
                                   juce::Result::fail(unsavableReason + unsavableConsequence));

    // On Linux the "common" file JUCE opens beside the user file resolves to the same absolute
    // path; as the user file's fallback it would hand back stale copies of keys removed since.
    if (auto* props = getUserSettings())
        props->setFallbackPropertySet(nullptr);
}

AppSettings::~AppSettings()
{
    // Nothing stands for a store that is gone (tests and tools open stores of their own).
    if (unsavableReason.isNotEmpty())
        halvek::SaveFailures::note(halvek::SaveFailures::Kind::unsavableSettings, juce::Result::ok());
    // Closed while processLock, which their options name, still lives.
    closeFiles();
}

juce::File AppSettings::getSettingsFile()
{
    auto* props = getUserSettings();
    return props != nullptr ? props->getFile() : juce::File();
}

void AppSettings::reloadFromDisk(juce::PropertiesFile& props)
{
    const auto file = props.getFile();
    if (!file.existsAsFile())
        return;

    juce::StringPairArray fresh(false);
    juce::String problem;
    if (!readSettingsFile(file, fresh, problem))
    {
        // Damaged since it was opened: the save that follows would replace it, so it goes aside
        // first and the settings in memory stand.
        halvek::setAsideDamagedFile(file, problem + "; the settings in memory are kept", true);
        return;
    }

    const juce::ScopedLock sl(props.getLock());
    props.getAllProperties() = fresh;
}

bool AppSettings::modify(const std::function<void(juce::PropertiesFile&)>& change)
{
    auto* props = getUserSettings();
    if (props == nullptr)
        return false;

    const juce::InterProcessLock::ScopedLockType lock(processLock);
    // A failed lock still lets the change through: losing a concurrent key is better than
    // dropping the user's own change.
    if (lock.isLocked())
        reloadFromDisk(*props);
    change(*props);
    // A damaged file left in place is the user's to move: the change lives in memory only.
    if (unsavableReason.isNotEmpty())
        return false;
    const auto saved = halvek::SettingsFileWriter::save(*props);
    halvek::SaveFailures::note(halvek::SaveFailures::Kind::settings, saved);
    return saved.wasOk();
}

double AppSettings::getUiZoom()
{
    auto* props = getUserSettings();
    if (props == nullptr || !props->containsKey(uiZoomKey))
        return 1.0;
    return clampZoom(halvek::leadingNumber(props->getValue(uiZoomKey)).value_or(0.0));
}

void AppSettings::setUiZoom(double zoom)
{
    const auto value = clampZoom(zoom);
    modify([value](juce::PropertiesFile& p) { p.setValue(uiZoomKey, value); });
}

int AppSettings::getViewMode()
{
    auto* props = getUserSettings();
    return props != nullptr ? halvek::clampedWholeNumber(props->getValue(viewModeKey), 0, 2, 0) : 0;
}

void AppSettings::setViewMode(int mode)
{
    const auto value = juce::jlimit(0, 2, mode);
    modify([value](juce::PropertiesFile& p) { p.setValue(viewModeKey, value); });
}

juce::String AppSettings::getCurrentSkinName()
{
    auto* props = getUserSettings();
    return props != nullptr ? props->getValue(currentSkinNameKey) : juce::String();
}

void AppSettings::setCurrentSkinName(const juce::String& name)
{
    modify([&name](juce::PropertiesFile& p) { p.setValue(currentSkinNameKey, name); });
}
