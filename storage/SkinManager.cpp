/*
 * Finds skins on disk, holds the active one in memory and hands its pictures, placements, amounts
 * and colours to the code that draws. A rescan builds a table from folder name to folder; loading
 * looks a name up there, parses its skin.json and checks the pictures it names. A null active skin
 * means Default. The setters change the active skin in memory and send a change message, and
 * nothing reaches skin.json until saveSkinJson runs, though an imported picture is copied into the
 * skin folder at once. Edits need an active skin that is not a factory one.
 */
#include "storage/SkinManager.h"

#include "storage/AppSettings.h"
#include "storage/AtomicFileWriter.h"
#include "storage/JsonWriter.h"
#include "storage/DamagedFiles.h"
#include "storage/FileBytes.h"
#include "storage/Folders.h"
#include "storage/SafeJsonReader.h"
#include "storage/SkinImageReader.h"

#include <iostream>
#include <limits>

namespace halvek
{
namespace
{
constexpr const char* skinFileName = "skin.json";
constexpr const char* gearsFolderName = "gears";
// The two reserved target names. The functions that take a target treat any other non-empty string
// as a module id, so a module whose id is "chain" would reach the background instead of a gear.
constexpr const char* chainTarget = "chain";
constexpr const char* controlsTarget = "controls";

// JUCE counts arrays as objects too; a JSON object is a var holding a DynamicObject.
bool isJsonObject(const juce::var& v)
{
    // Gives null for arrays, texts, numbers and void, so callers can go on to read properties
    // without another test.
    return v.getDynamicObject() != nullptr;
}

// Image positions and sizes far beyond any window: a picture placed there would only reach the
// drawing code as a rectangle too large for its integer coordinates.
constexpr float maxImageOffset = 100.0f;
constexpr float maxImageScale = 100.0f;

// A number of the file within lo..hi; the fall-back for anything else (texts, booleans included).
float numberOr(const juce::var& v, float lo, float hi, float fallback)
{
    // The type test comes first so that a text such as "0.5" is not converted to a number.
    // Whatever a failed floatIn leaves in out is not used.
    float out = fallback;
    const bool isNumber = v.isInt() || v.isInt64() || v.isDouble();
    return isNumber && SafeJsonReader::floatIn(v, lo, hi, out) ? out : fallback;
}

// Reads the placement out of the same object that holds the image path. A value that is not an
// object gives the struct's own defaults.
SkinImageTransform readTransform(const juce::var& v)
{
    if (!isJsonObject(v))
        return {};
    SkinImageTransform t;
    t.cx = numberOr(v.getProperty("cx", {}), -maxImageOffset, maxImageOffset, 0.0f);
    t.cy = numberOr(v.getProperty("cy", {}), -maxImageOffset, maxImageOffset, 0.0f);
    t.scale = numberOr(v.getProperty("scale", {}), 0.0f, maxImageScale, 1.0f);
    // Zero lies inside the accepted range but would leave nothing to draw, so it becomes the full
    // width of the area.
    if (t.scale <= 0.0f)
        t.scale = 1.0f;
    return t;
}

// A number or object where a text belongs counts as no text, which callers take as "no image" or
// "no module id".
juce::String stringOf(const juce::var& v)
{
    return v.isString() ? v.toString() : juce::String();
}

// Writes the shape that loadSkin and readTransform read back. The moduleId key appears for gears
// only; the two backgrounds pass none. The returned var holds the reference-counted object, so
// nothing has to delete it.
juce::var imageObject(const juce::String& image, SkinImageTransform t, const juce::String& moduleId = {})
{
    auto* o = new juce::DynamicObject();
    if (moduleId.isNotEmpty())
        o->setProperty("moduleId", moduleId);
    o->setProperty("image", image);
    o->setProperty("cx", (double) t.cx);
    o->setProperty("cy", (double) t.cy);
    o->setProperty("scale", (double) t.scale);
    return juce::var(o);
}

// A stored image path stays inside its skin folder: relative, no "." or ".." segment.
bool isContainedRelativePath(const juce::String& path)
{
    // "gears/amp.png" passes. "/amp.png", "gears//amp.png" and "../amp.png" do not: the first is
    // absolute, the second has an empty segment and the third climbs out. Backslashes are refused
    // because they separate folders on Windows.
    if (path.isEmpty() || path.startsWithChar('/') || path.containsChar('\\'))
        return false;
    for (const auto& segment : juce::StringArray::fromTokens(path, "/", ""))
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;
    return true;
}

// An imported picture is read whole before it is written, bounded as the skin reader bounds it, so a
// stray multi-gigabyte file never fills the memory or the disk.
bool importImageFile(const juce::File& source, const juce::File& dest)
{
    // The message goes to the error output here because callers receive only success or failure.
    const auto copied = AtomicFileWriter::copy(source, dest, SkinImageReader::maxFileBytes);
    if (copied.failed())
        std::cerr << "[Sorvane] " << copied.getErrorMessage() << std::endl;
    return copied.wasOk();
}

// Every file of a skin folder, each copied whole or the copy fails; links are not followed out of it.
bool copySkinFolder(const juce::File& source, const juce::File& dest)
{
    // The search is recursive but yields files alone, so an empty subfolder is not recreated in
    // the copy.
    for (const auto& entry :
         juce::RangedDirectoryIterator(source, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        // A link or a leftover temporary file is skipped without failing the copy.
        if (file.isSymbolicLink() || AtomicFileWriter::isTemporaryName(file.getFileName()))
            continue;
        // The path relative to the source keeps subfolders: gears/amp.png lands in the gears
        // folder of the copy. The size limit for pictures holds for each file here, so one larger
        // file fails the whole copy.
        if (!importImageFile(file, dest.getChildFile(file.getRelativePathFrom(source))))
            return false;
    }
    return true;
}

// Turns a path stored in skin.json into a file below the folder, or an empty File when the path is
// empty or leads elsewhere. Whether the file exists is left to the caller.
juce::File imageInFolder(const juce::File& folder, const juce::String& relativePath)
{
    if (folder == juce::File() || !isContainedRelativePath(relativePath))
        return {};
    // JUCE takes a child path that starts with "~" as one below a home folder, not below this one.
    const auto file = folder.getChildFile(relativePath);
    return file.isAChildOf(folder) ? file : juce::File();
}

// Every picture the skin names is checked before the skin is used: one that would bring the editor
// down when it is decoded refuses the whole skin.
juce::Result checkSkinImages(const SkinManager::ActiveSkin& skin, const juce::File& folder, juce::File& culprit)
{
    // Empty paths may go in: imageInFolder answers them with an empty File and the loop passes
    // over them.
    std::vector<juce::String> paths{ skin.backgroundImage, skin.controlsImage };
    for (const auto& [id, path] : skin.gearImages)
        paths.push_back(path);
    for (const auto& path : paths)
    {
        const auto file = imageInFolder(folder, path);
        juce::MemoryBlock bytes;
        // One that is not there or does not read is simply not drawn.
        if (file == juce::File() || readFileBytes(file, SkinImageReader::maxFileBytes, bytes).failed())
            continue;
        // Stops at the first refused picture. culprit is set on this path only, so callers may
        // read it only after a failure.
        if (const auto checked = SkinImageReader::checkSize(bytes.getData(), bytes.getSize()); checked.failed())
        {
            culprit = file;
            return checked;
        }
    }
    return juce::Result::ok();
}
} // namespace

// Built on the first call and shared from then on. The constructor neither scans nor loads, so
// applySavedSkin has to run before the saved skin is in force.
SkinManager& SkinManager::getInstance()
{
    static SkinManager manager(folders::skinsFolder(), folders::factorySkinsFolder(), AppSettings::instance(),
                               folders::programFactorySkinsFolder());
    return manager;
}

// Takes its folders and settings from outside, so an instance can work on other folders than the
// shared one. The table of skins stays empty until rescan.
SkinManager::SkinManager(const juce::File& userSkinsFolder, const juce::File& factorySkinsFolder, AppSettings& store,
                         const juce::File& programFactorySkinsFolder)
    : userFolder(userSkinsFolder), factoryFolder(factorySkinsFolder), programFactoryFolder(programFactorySkinsFolder),
      settings(store)
{
}

SkinManager::~SkinManager() = default;

//==============================================================================
bool SkinManager::isValidSkinName(const juce::String& name)
{
    // The leading dot rules out "." and ".." as well as hidden folders.
    if (name.isEmpty() || name.startsWithChar('.'))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Separators would turn one name into a nested path. A leading "~" is allowed, which is
        // why userChild builds its path by hand.
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// Makes a file name from a module id by replacing characters one for one: "amp/clean:2" becomes
// "amp_clean_2". Different ids can end up alike ("a/b" and "a:b" both give "a_b"), so the result
// is no key; importImageForTarget picks another file name when one is taken.
juce::String SkinManager::safeFileNameForModuleId(const juce::String& moduleId)
{
    juce::String out;
    for (auto p = moduleId.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool unsafe = c < 0x20 || c == 0x7f || juce::String("/\\:*?\"<>|").containsChar(c);
        out << (unsafe ? juce::juce_wchar('_') : c);
    }
    return out;
}

// The guard before folders are written, moved or deleted: only a direct child of the user's skins
// folder passes. The last test matters if that folder is a file system root, whose parent JUCE
// gives as the root itself.
bool SkinManager::isUserSkinFolder(const juce::File& folder) const
{
    return folder != juce::File() && userFolder != juce::File() && folder.getParentDirectory() == userFolder
           && folder != userFolder;
}

juce::File SkinManager::userChild(const juce::String& name) const
{
    // Not getChildFile: JUCE takes a name that starts with "~" as a home folder.
    return juce::File(userFolder.getFullPathName() + juce::File::getSeparatorString() + name);
}

juce::File SkinManager::folderOf(const juce::String& name) const
{
    // The table comes first because it is the only way to a factory skin's folder. A name not in
    // it can only mean a folder of the user's, which may not exist yet.
    if (const auto it = skins.find(name); it != skins.end())
        return it->second.folder;
    // A name the user typed becomes a folder name: only a plain name is taken under the skins folder.
    return isValidSkinName(name) ? userChild(name) : juce::File();
}

juce::File SkinManager::activeFolder() const
{
    return active != nullptr ? folderOf(active->name) : juce::File();
}

// A skin missing from the table counts as editable. createSkin and duplicateActiveSkin rely on
// this: they save the new skin before the rescan that lists it.
bool SkinManager::isEditable() const
{
    return active != nullptr && !isActiveSkinFactory();
}

//==============================================================================
void SkinManager::scanFolder(const juce::File& folder, bool isFactory)
{
    if (!folder.isDirectory())
        return;
    // Looks one level deep and takes only folders that hold a skin.json. The folder name is the
    // key, and a name already in the table is overwritten.
    for (const auto& child : folder.findChildFiles(juce::File::findDirectories, false, "*"))
        if (child.getChildFile(skinFileName).existsAsFile())
            skins[child.getFileName()] = { child, isFactory };
}

// Rebuilds the table from disk without touching the active skin. The order decides who wins a
// shared name: if "Dark" exists as a factory skin and in the user's folder, the user's entry is
// written last and the name counts as editable.
void SkinManager::rescan()
{
    skins.clear();
    skinNames.clear();
    scanFolder(programFactoryFolder, true);
    scanFolder(factoryFolder, true);
    scanFolder(userFolder, false);
    for (const auto& [name, entry] : skins)
        skinNames.add(name);
}

// Puts the skin named in the settings in force, or Default when there is none or loadSkin refuses
// it. It sends no change message, so a caller whose listeners already exist has to refresh them
// itself.
void SkinManager::applySavedSkin()
{
    rescan();
    const auto name = settings.getCurrentSkinName();
    // A saved skin that is not installed (any more) leaves Default in force; its name stays saved
    // for when it is back.
    if (name.isNotEmpty() && skinNames.contains(name))
        active = loadSkin(name);
    else
        active.reset();
}

juce::String SkinManager::getActiveSkinName() const
{
    return active != nullptr ? active->name : juce::String();
}

// False for Default too, so this alone does not tell whether the active skin can be edited;
// isEditable does.
bool SkinManager::isActiveSkinFactory() const
{
    if (active == nullptr)
        return false;
    const auto it = skins.find(active->name);
    return it != skins.end() && it->second.isFactory;
}

// An empty name selects Default. When loadSkin refuses the skin, Default is in force but the
// chosen name is still saved, as in applySavedSkin.
void SkinManager::setActiveSkin(const juce::String& name)
{
    if (name.isEmpty())
    {
        active.reset();
        settings.setCurrentSkinName({});
    }
    else
    {
        // A name that is neither installed nor usable as a folder name is ignored: the active skin
        // and the settings stay as they are and no message goes out.
        if (folderOf(name) == juce::File())
            return;
        active = loadSkin(name);
        settings.setCurrentSkinName(name);
    }
    sendChangeMessage();
}

// Has three outcomes. Null means a picture was refused, and the caller must fall back or restore
// the earlier skin. A skin with nothing but its name and defaults means skin.json was missing or
// did not parse. Otherwise the skin holds what the file gave, with defaults for the rest.
std::unique_ptr<SkinManager::ActiveSkin> SkinManager::loadSkin(const juce::String& name) const
{
    auto skin = std::make_unique<ActiveSkin>();
    // The name comes from the caller, which is the folder name; the "name" stored in skin.json is
    // not read.
    skin->name = name;

    const auto folder = folderOf(name);
    if (folder == juce::File())
        return skin;
    const auto file = folder.getChildFile(skinFileName);
    if (!file.existsAsFile())
        return skin;
    juce::var json;
    const auto parsed = SafeJsonReader::parseFile(file, json);
    if (parsed.failed() || !isJsonObject(json))
    {
        std::cerr << "[Sorvane] " << file.getFullPathName() << " could not be read ("
                  << (parsed.failed() ? parsed.getErrorMessage() : juce::String("not a JSON object"))
                  << "); the skin keeps its defaults" << std::endl;
        return skin;
    }

    // Out-of-range amounts are limited to 0..1 as before; only numbers beyond a float are dropped.
    constexpr float largest = std::numeric_limits<float>::max();
    // A stored 1.7 becomes 1.0 and -3 becomes 0.0, while a text or a missing key keeps the default
    // the skin was built with.
    skin->panelAlpha =
        juce::jlimit(0.0f, 1.0f, numberOr(json.getProperty("panelAlpha", {}), -largest, largest, skin->panelAlpha));
    skin->glassAmount =
        juce::jlimit(0.0f, 1.0f, numberOr(json.getProperty("glassAmount", {}), -largest, largest, skin->glassAmount));

    if (const auto bg = json.getProperty("background", {}); isJsonObject(bg))
    {
        skin->backgroundImage = stringOf(bg.getProperty("image", {}));
        skin->backgroundTransform = readTransform(bg);
    }
    if (const auto cb = json.getProperty("controlsBackground", {}); isJsonObject(cb))
    {
        skin->controlsImage = stringOf(cb.getProperty("image", {}));
        skin->controlsTransform = readTransform(cb);
    }
    if (const auto* gears = json.getProperty("gears", {}).getArray())
    {
        for (const auto& g : *gears)
        {
            if (!isJsonObject(g))
                continue;
            const auto id = stringOf(g.getProperty("moduleId", {}));
            // Without an id there is no key to store the gear under, so the entry is dropped and
            // the others still load.
            if (id.isEmpty())
                continue;
            // An entry may have a placement but no image; the empty path is kept and hasGearImage
            // then says no. If an id appears twice, the later entry wins.
            skin->gearImages[id] = stringOf(g.getProperty("image", {}));
            skin->gearTransforms[id] = readTransform(g);
        }
    }
    if (const auto colours = json.getProperty("colors", {}); isJsonObject(colours))
    {
        // The presence of the object alone switches the skin's own colours on. The texts are the
        // hex form that Colour::toString writes in saveSkinJson.
        skin->hasColours = true;
        skin->bgColour = juce::Colour::fromString(colours.getProperty("bg", {}).toString());
        skin->accentColour = juce::Colour::fromString(colours.getProperty("accent", {}).toString());
        skin->textColour = juce::Colour::fromString(colours.getProperty("text", {}).toString());
    }

    // The check runs after all paths are read and before the skin is handed out, so no caller ever
    // gets a skin with a refused picture.
    juce::File culprit;
    if (const auto images = checkSkinImages(*skin, folder, culprit); images.failed())
    {
        std::cerr << "[Sorvane] " << culprit.getFullPathName() << " could not be read (" << images.getErrorMessage()
                  << "); the skin \"" << name << "\" is not used, Default is" << std::endl;
        return nullptr;
    }
    return skin;
}

//==============================================================================
juce::File SkinManager::resolveImage(const juce::String& relativePath) const
{
    // With Default active the folder is an empty File, and so is the result.
    return imageInFolder(activeFolder(), relativePath);
}

juce::Image SkinManager::loadImage(const juce::String& relativePath) const
{
    const auto file = resolveImage(relativePath);
    if (file == juce::File() || !file.exists())
        return {};
    // Painting asks again and again: a picture that does not read (the skin's were checked when it
    // was loaded) is simply not drawn.
    return SkinImageReader::load(file);
}

juce::Image SkinManager::getBackgroundImage() const
{
    return active != nullptr ? loadImage(active->backgroundImage) : juce::Image();
}

SkinImageTransform SkinManager::getBackgroundTransform() const
{
    return active != nullptr ? active->backgroundTransform : SkinImageTransform();
}

juce::Image SkinManager::getControlsBackgroundImage() const
{
    return active != nullptr ? loadImage(active->controlsImage) : juce::Image();
}

SkinImageTransform SkinManager::getControlsBackgroundTransform() const
{
    return active != nullptr ? active->controlsTransform : SkinImageTransform();
}

// An entry with an empty path stands for a gear that was placed but has no picture, so finding the
// id is not enough.
bool SkinManager::hasGearImage(const juce::String& moduleId) const
{
    if (active == nullptr)
        return false;
    const auto it = active->gearImages.find(moduleId);
    return it != active->gearImages.end() && it->second.isNotEmpty();
}

juce::Image SkinManager::getGearImage(const juce::String& moduleId) const
{
    if (active == nullptr)
        return {};
    const auto it = active->gearImages.find(moduleId);
    return it != active->gearImages.end() ? loadImage(it->second) : juce::Image();
}

SkinImageTransform SkinManager::getGearTransform(const juce::String& moduleId) const
{
    if (active == nullptr)
        return {};
    const auto it = active->gearTransforms.find(moduleId);
    return it != active->gearTransforms.end() ? it->second : SkinImageTransform();
}

// Shares its routing with getTransformForTarget and the editing functions; a new reserved target
// has to be added to each of them.
juce::Image SkinManager::getImageForTarget(const juce::String& target) const
{
    if (target == chainTarget)
        return getBackgroundImage();
    if (target == controlsTarget)
        return getControlsBackgroundImage();
    return getGearImage(target);
}

SkinImageTransform SkinManager::getTransformForTarget(const juce::String& target) const
{
    if (target == chainTarget)
        return getBackgroundTransform();
    if (target == controlsTarget)
        return getControlsBackgroundTransform();
    return getGearTransform(target);
}

//==============================================================================
void SkinManager::setTransformForTarget(const juce::String& target, SkinImageTransform transform)
{
    if (!isEditable() || target.isEmpty())
        return;
    // The values are stored as given; the limits in readTransform apply when the skin is next
    // loaded. A gear may get a placement before it has an image, and saveSkinJson keeps it.
    if (target == chainTarget)
        active->backgroundTransform = transform;
    else if (target == controlsTarget)
        active->controlsTransform = transform;
    else
        active->gearTransforms[target] = transform;
    sendChangeMessage();
}

bool SkinManager::importImageForTarget(const juce::String& target, const juce::File& imageFile)
{
    // Nothing is created or copied until the target, the skin and the picture have all passed. The
    // active skin changes only after the copy has succeeded, so a failed import leaves it as it
    // was.
    if (!isEditable() || target.isEmpty() || !imageFile.existsAsFile())
        return false;
    // A picture the skin could never show (or no plain file at all) would refuse the whole skin at
    // its next load: it is not taken in.
    if (const auto checked = SkinImageReader::checkFile(imageFile); checked.failed())
    {
        std::cerr << "[Sorvane] " << imageFile.getFullPathName() << " was not imported (" << checked.getErrorMessage()
                  << ")" << std::endl;
        return false;
    }
    // Brings the skin folder back if it was removed while the skin was active. The check on its
    // place comes first, so no folder is made elsewhere.
    const auto folder = activeFolder();
    if (!isUserSkinFolder(folder) || !folder.createDirectory().wasOk())
        return false;

    const auto extension = imageFile.getFileExtension().toLowerCase();

    if (target == chainTarget || target == controlsTarget)
    {
        // These prefixes tie in with saveSkinJson, which finds replaced pictures by them. With
        // background.png already there, the next PNG becomes background2.png.
        const juce::String prefix = target == chainTarget ? "background" : "controls";
        auto dest = folder.getChildFile(prefix + extension);
        // A new name each time, so a cached image of the old file is never shown for the new one.
        if (dest.exists())
            dest = folder.getNonexistentChildFile(prefix, extension, false);
        if (!importImageFile(imageFile, dest))
            return false;

        // Lets go of cached pictures no longer in use, such as the one just replaced once nothing
        // draws it.
        SkinImageReader::releaseUnusedImages();
        if (target == chainTarget)
        {
            // The bare file name is enough because the picture lies directly in the skin folder.
            // The placement starts afresh, since the old one was set for another picture.
            active->backgroundImage = dest.getFileName();
            active->backgroundTransform = {};
        }
        else
        {
            active->controlsImage = dest.getFileName();
            active->controlsTransform = {};
        }
        sendChangeMessage();
        return true;
    }

    const auto gears = folder.getChildFile(gearsFolderName);
    if (!gears.createDirectory().wasOk())
        return false;
    // As with the backgrounds, a file already there keeps its picture: skin.json may still name it,
    // and re-reading the skin (the editor's "Cancel") must find it as it was saved.
    const auto safeName = safeFileNameForModuleId(target);
    auto dest = gears.getChildFile(safeName + extension);
    if (dest.exists())
        dest = gears.getNonexistentChildFile(safeName, extension, false);
    if (!importImageFile(imageFile, dest))
        return false;

    SkinImageReader::releaseUnusedImages();
    // Joined with "/" on every platform: that is the separator isContainedRelativePath splits at,
    // and it refuses a backslash.
    active->gearImages[target] = juce::String(gearsFolderName) + "/" + dest.getFileName();
    active->gearTransforms[target] = {};
    sendChangeMessage();
    return true;
}

// Removes the picture from the skin in memory and leaves the file on disk, so reloading an unsaved
// skin brings it back. A background keeps its placement here, while a gear loses its placement
// with the image.
void SkinManager::clearImageForTarget(const juce::String& target)
{
    if (!isEditable() || target.isEmpty())
        return;
    bool changed = false;
    if (target == chainTarget || target == controlsTarget)
    {
        auto& image = target == chainTarget ? active->backgroundImage : active->controlsImage;
        changed = image.isNotEmpty();
        image.clear();
    }
    else
    {
        changed = active->gearImages.erase(target) > 0;
        // The erase stands on the left of || so that it always runs. The other way round, a
        // removed image would short-circuit it and leave the placement behind.
        changed = active->gearTransforms.erase(target) > 0 || changed;
    }
    if (changed)
        sendChangeMessage();
}

void SkinManager::setPanelAlpha(float alpha)
{
    if (!isEditable())
        return;
    // Compared after limiting, so a slider pushed to 1.4 while the value is already 1.0 sends no
    // message.
    const auto value = juce::jlimit(0.0f, 1.0f, alpha);
    if (value == active->panelAlpha)
        return;
    active->panelAlpha = value;
    sendChangeMessage();
}

void SkinManager::setGlassAmount(float amount)
{
    if (!isEditable())
        return;
    const auto value = juce::jlimit(0.0f, 1.0f, amount);
    if (value == active->glassAmount)
        return;
    active->glassAmount = value;
    sendChangeMessage();
}

void SkinManager::setColours(juce::Colour bg, juce::Colour accent, juce::Colour text)
{
    if (!isEditable())
        return;
    // The flag makes saveSkinJson write the three colours; without it they stay out of the file.
    active->hasColours = true;
    active->bgColour = bg;
    active->accentColour = accent;
    active->textColour = text;
    sendChangeMessage();
}

void SkinManager::clearColours()
{
    if (!isEditable() || !active->hasColours)
        return;
    // The colour values themselves stay in memory; only the flag says whether they count.
    active->hasColours = false;
    sendChangeMessage();
}

//==============================================================================
juce::String SkinManager::freeSkinName(const juce::String& requested) const
{
    // Gives a name that is not taken, not one that is valid: "a/b" comes back unchanged, so
    // callers test the result with isValidSkinName before making a folder.
    auto base = requested.trim();
    if (base.isEmpty())
        base = "Skin";
    // A leftover folder without skin.json is not listed but still takes its name.
    auto isTaken = [this](const juce::String& n) { return skinNames.contains(n) || userChild(n).exists(); };
    // Numbers start at 2: with "Dark" and "Dark 2" taken, the result is "Dark 3".
    auto candidate = base;
    for (int n = 2; isTaken(candidate); ++n)
        candidate = base + " " + juce::String(n);
    return candidate;
}

juce::String SkinManager::createSkin(const juce::String& requested)
{
    const auto name = freeSkinName(requested);
    const auto folder = userChild(name);
    // This also refuses names that freeSkinName lets through, before anything is created on disk.
    if (!isValidSkinName(name) || !isUserSkinFolder(folder) || !folder.createDirectory().wasOk())
        return {};
    folder.getChildFile(gearsFolderName).createDirectory();

    // saveSkinJson writes whatever is active, so the new skin has to take that place first. The
    // earlier one, unsaved edits included, is held here to be put back if the save fails.
    auto previous = std::move(active);
    active = std::make_unique<ActiveSkin>();
    active->name = name;
    if (!saveSkinJson())
    {
        // The name was free a moment ago, so this removes only the folder made above.
        folder.deleteRecursively();
        active = std::move(previous);
        return {};
    }
    // Has to follow the save: a folder is listed only once it holds a skin.json.
    rescan();
    settings.setCurrentSkinName(name);
    sendChangeMessage();
    return name;
}

// Copies the active skin's folder under a free name and makes the copy active. A factory skin may
// be the source, which gives the user an editable version of it. The copy starts from the files on
// disk, so edits not yet saved are not in it.
juce::String SkinManager::duplicateActiveSkin(const juce::String& requested)
{
    if (active == nullptr)
        return createSkin(requested);

    const auto name = freeSkinName(requested);
    const auto source = activeFolder();
    const auto dest = userChild(name);
    if (!isValidSkinName(name) || !isUserSkinFolder(dest) || !source.isDirectory()
        || !dest.createDirectory().wasOk())
        return {};
    if (!copySkinFolder(source, dest))
    {
        dest.deleteRecursively();
        return {};
    }

    auto previous = std::move(active);
    // The copy is not in the table yet; folderOf finds it as a plain name below the user's folder.
    active = loadSkin(name);
    if (active == nullptr)
    {
        dest.deleteRecursively();
        active = std::move(previous);
        return {};
    }
    active->name = name;
    // The copied skin.json still carries the source's name; saving writes the new one.
    if (!saveSkinJson())
    {
        dest.deleteRecursively();
        active = std::move(previous);
        return {};
    }
    rescan();
    settings.setCurrentSkinName(name);
    sendChangeMessage();
    return name;
}

bool SkinManager::renameActiveSkin(const juce::String& newName)
{
    if (!isEditable())
        return false;
    const auto name = freeSkinName(newName);
    const auto source = activeFolder();
    const auto dest = userChild(name);
    // Both ends are checked because the folder is moved: neither the source nor the target may lie
    // outside the user's skins folder.
    if (!isValidSkinName(name) || !isUserSkinFolder(source) || !isUserSkinFolder(dest))
        return false;
    if (!source.moveFileTo(dest))
        return false;

    // Changed only after the move, so a failed move leaves name and folder in step. skin.json may
    // hold the old name until the next save, which does no harm as loading goes by the folder
    // name.
    active->name = name;
    rescan();
    settings.setCurrentSkinName(name);
    sendChangeMessage();
    return true;
}

bool SkinManager::deleteSkin(const juce::String& name)
{
    // A name that is in the table as a factory skin is refused before its folder is looked at.
    if (const auto it = skins.find(name); it != skins.end() && it->second.isFactory)
        return false;
    const auto folder = folderOf(name);
    if (!isUserSkinFolder(folder))
        return false;
    // A folder that is already gone counts as deleted, so the entry and the saved name are still
    // cleared.
    if (folder.isDirectory() && !folder.deleteRecursively())
        return false;

    if (active != nullptr && active->name == name)
    {
        active.reset();
        settings.setCurrentSkinName({});
    }
    // If the deleted skin hid a factory skin of the same name, that one is listed again from here
    // on.
    rescan();
    sendChangeMessage();
    return true;
}

// Writes the active skin to its skin.json, then removes background pictures it no longer names. It
// works from memory alone, so it must run after edits and before anything reloads the skin.
bool SkinManager::saveSkinJson()
{
    if (!isEditable())
        return false;
    const auto folder = activeFolder();
    if (!isUserSkinFolder(folder) || !folder.createDirectory().wasOk())
        return false;

    auto* root = new juce::DynamicObject();
    // The var takes hold of the object at once, so it is freed on every way out.
    juce::var json(root);
    root->setProperty("version", 1);
    root->setProperty("name", active->name);
    root->setProperty("panelAlpha", (double) active->panelAlpha);
    root->setProperty("glassAmount", (double) active->glassAmount);
    // A background without a picture is left out entirely, and its placement with it; gears
    // differ, as below.
    if (active->backgroundImage.isNotEmpty())
        root->setProperty("background", imageObject(active->backgroundImage, active->backgroundTransform));
    if (active->controlsImage.isNotEmpty())
        root->setProperty("controlsBackground", imageObject(active->controlsImage, active->controlsTransform));

    // A gear placed without an image keeps its placement too.
    std::map<juce::String, bool> gearIds;
    // Collects the ids of both maps, so a gear found in just one of them is written once, with an
    // empty image or the default placement for the missing half.
    for (const auto& entry : active->gearImages)
        gearIds[entry.first] = true;
    for (const auto& entry : active->gearTransforms)
        gearIds[entry.first] = true;
    juce::Array<juce::var> gears;
    for (const auto& entry : gearIds)
    {
        const auto& id = entry.first;
        const auto img = active->gearImages.find(id);
        const auto tr = active->gearTransforms.find(id);
        gears.add(imageObject(img != active->gearImages.end() ? img->second : juce::String(),
                              tr != active->gearTransforms.end() ? tr->second : SkinImageTransform(), id));
    }
    root->setProperty("gears", gears);

    if (active->hasColours)
    {
        auto* c = new juce::DynamicObject();
        c->setProperty("bg", active->bgColour.toString());
        c->setProperty("accent", active->accentColour.toString());
        c->setProperty("text", active->textColour.toString());
        root->setProperty("colors", juce::var(c));
    }

    const auto text = toJsonText(json, true, 15);
    const auto target = folder.getChildFile(skinFileName);

    // A file that did not read gave this skin its defaults, not what the user made: it is kept
    // aside, and the images it may name stay.
    bool replacesReadableFile = true;
    if (target.existsAsFile())
    {
        juce::var old;
        const auto parsed = SafeJsonReader::parseFile(target, old);
        replacesReadableFile = parsed.wasOk() && isJsonObject(old);
        // An empty File means the damaged file could not be kept aside; the save then ends before
        // writing over it.
        if (!replacesReadableFile &&
            setAsideDamagedFile(target, parsed.failed() ? parsed.getErrorMessage() : "not a JSON object", false) ==
                juce::File())
            return false;
    }

    if (const auto written = AtomicFileWriter::writeText(target, text); written.failed())
    {
        std::cerr << "[Sorvane] " << written.getErrorMessage() << std::endl;
        return false;
    }
    // The old images go only once the file naming the new ones is in place.

    if (!replacesReadableFile)
        return true;
    // Matches by the start of the name in the skin folder itself, not in gears. No other file
    // there may begin with these prefixes, or the next save deletes it. With an empty keep, after
    // a picture was cleared, all matches go.
    auto deleteStale = [&folder](const juce::String& pattern, const juce::String& keep) {
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, pattern))
            if (f.getFileName() != keep)
                f.deleteFile();
    };
    deleteStale("background*", active->backgroundImage);
    deleteStale("controls*", active->controlsImage);
    return true;
}

juce::Rectangle<float> SkinManager::computeImageBounds(const juce::Image& image, SkinImageTransform t,
                                                        juce::Rectangle<float> area)
{
    // No picture gives an empty rectangle; the size test also keeps the division below from
    // meeting a zero width.
    if (!image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return {};
    // Width follows the area and height follows the picture's own shape, so the result may reach
    // beyond the area. A 400 x 100 picture at scale 0.5, centred in an 800 x 400 area at the
    // origin, gets width 400, height 100 and the corner (200, 150). The floor of 0.01 keeps it
    // from vanishing: at least 8 wide here.
    const float width = juce::jmax(t.scale, 0.01f) * area.getWidth();
    const float height = width * (float) image.getHeight() / (float) image.getWidth();
    const float centreX = area.getX() + t.cx * area.getWidth();
    const float centreY = area.getY() + t.cy * area.getHeight();
    return { centreX - width * 0.5f, centreY - height * 0.5f, width, height };
}
} // namespace halvek
