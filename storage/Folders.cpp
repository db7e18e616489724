/*
 * Derives the program's paths from four roots, worked out from the environment on first use and
 * then kept until the process ends. makeRoots() picks four bases and appends the same two folder
 * names to each, roots() holds the result, and the path functions append names to one of its
 * members. The skins beside a binary are the exception: their place follows from the binary's own
 * path. Paths are returned without creating the folders.
 */
#include "storage/Folders.h"

#include <cstdlib>

namespace halvek::folders
{
namespace
{
struct Roots
{
    juce::File documents, config, shared, system;
    bool redirected = false;
};

juce::File documentsBase()
{
    // An unset, empty or relative value falls through to JUCE's answer, since juce::File expects
    // an absolute path.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && juce::File::isAbsolutePath(xdg))
        return juce::File(juce::String::fromUTF8(xdg));
    // JUCE reads ~/.config/user-dirs.dirs and falls back to ~/Documents.
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

juce::File configBase()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && juce::File::isAbsolutePath(xdg))
        return juce::File(juce::String::fromUTF8(xdg));
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
}

Roots makeRoots()
{
    Roots r;
    // When this applies, the XDG variables are not consulted at all.
    if (const char* root = std::getenv("SORVANE_DATA_ROOT"); root != nullptr && juce::File::isAbsolutePath(root))
    {
        const juce::File base(juce::String::fromUTF8(root));
        r.documents = base.getChildFile("documents");
        r.config = base.getChildFile("config");
        r.shared = base.getChildFile("shared");
        r.system = base.getChildFile("system");
        r.redirected = true;
    }
    else
    {
        r.documents = documentsBase();
        r.config = configBase();
        r.shared = juce::File("/var/lib");
        r.system = juce::File("/usr/share");
    }
    // The list holds pointers because its elements are const: a list of the files themselves would
    // hold copies. With a root of /tmp/t, config becomes /tmp/t/config/halvekSound/Sorvane.
    for (auto* f : { &r.documents, &r.config, &r.shared, &r.system })
        *f = f->getChildFile("halvekSound").getChildFile("Sorvane");
    return r;
}

const Roots& roots()
{
    // Initialised once even if several threads arrive together. Later changes to the environment
    // have no effect, so the variables must be set before the first path is asked for.
    static const Roots r = makeRoots();
    return r;
}
} // namespace

juce::File userGearFolder() { return roots().documents; }
juce::File userAppDataFolder() { return roots().config; }
juce::File sharedFolder() { return roots().shared; }
juce::File systemFolder() { return roots().system; }

juce::File presetsFolder() { return userGearFolder().getChildFile("Presets"); }
juce::File skinsFolder() { return userGearFolder().getChildFile("Skins"); }
juce::File namFolder() { return userGearFolder().getChildFile("NAM"); }
juce::File irFolder() { return userGearFolder().getChildFile("IR"); }
juce::File customGearsFolder() { return userGearFolder().getChildFile("CustomGears"); }
juce::File moduleRegistryFile() { return userGearFolder().getChildFile("module_registry.json"); }
juce::File factorySkinsFolder() { return systemFolder().getChildFile("FactorySkins"); }
juce::File factorySkinsBeside(const juce::File& binary)
{
    // A VST3 bundle keeps its binary in Contents/<architecture>/ and its other files in
    // Contents/Resources/.
    const auto folder = binary.getParentDirectory();
    const auto contents = folder.getParentDirectory();
    const bool inBundle =
        contents.getFileName() == "Contents" && contents.getParentDirectory().hasFileExtension("vst3");
    // /a/S.vst3/Contents/x86_64-linux/S.so gives /a/S.vst3/Contents/Resources/FactorySkins;
    // /build/S gives /build/FactorySkins.
    return (inBundle ? contents.getChildFile("Resources") : folder).getChildFile("FactorySkins");
}

juce::File programFactorySkinsFolder()
{
    // Inside a plug-in JUCE names the plug-in's own binary here, not the host's.
    return factorySkinsBeside(juce::File::getSpecialLocation(juce::File::currentExecutableFile));
}

juce::File systemModelsFolder() { return systemFolder().getChildFile("models"); }
juce::File gainMatchFile() { return userAppDataFolder().getChildFile("gainmatch.json"); }
juce::File standaloneSettingsFile() { return userAppDataFolder().getChildFile("Standalone.settings"); }

bool isRedirected() { return roots().redirected; }
} // namespace halvek::folders
