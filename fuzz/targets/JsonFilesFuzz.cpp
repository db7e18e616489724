/*
 * Each target starts from an emptied folder, puts the input where its store will look, and only
 * then constructs the store, so that nothing saved by the previous input is read. Calls with fixed
 * ids, keys and values follow, which lets the input decide whether a lookup finds anything. The
 * folders have different names, so the targets do not disturb one another.
 */
#include "core/GainMatchStore.h"
#include "fuzz/FuzzTarget.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/AppSettings.h"
#include "storage/SkinManager.h"
#include "storage/UiPrefs.h"

// The small JSON files of the user's folders, each read by its own store the way the plug-in reads
// it at start-up, then used and written back.

SORVANE_FUZZ_TARGET(skin_json)
{
    const auto folder = sorvane::fuzz::freshFolder("skin");
    const auto userSkins = folder.getChildFile("Skins");
    // The folder name has to match the one given to setActiveSkin below, or the input would not
    // belong to the skin that is made active.
    sorvane::fuzz::writeInput(userSkins.getChildFile("Fuzzed").getChildFile("skin.json"), data, size);

    AppSettings settings(folder);
    halvek::SkinManager skins(userSkins, folder.getChildFile("FactorySkins"), settings);
    skins.setActiveSkin("Fuzzed");
    skins.getBackgroundImage();
    skins.getBackgroundTransform();
    skins.getControlsBackgroundImage();
    skins.getGearTransform("builtin.delay");
    skins.getGearImage("builtin.delay");
    skins.setPanelAlpha(0.5f);
    skins.saveSkinJson();
}

SORVANE_FUZZ_TARGET(ui_prefs_json)
{
    const auto folder = sorvane::fuzz::freshFolder("uiprefs");
    const auto shared = folder.getChildFile("shared").getChildFile("ui-prefs.json");
    const auto user = folder.getChildFile("user").getChildFile("ui-prefs.json");
    // Shared and user preferences get the same bytes, so one input exercises both places.
    sorvane::fuzz::writeInput(shared, data, size);
    sorvane::fuzz::writeInput(user, data, size);

    UiPrefs prefs(shared, user);
    prefs.seedIfMissing(true, true, 1.25f);
    prefs.save();
}

SORVANE_FUZZ_TARGET(module_registry_json)
{
    const auto folder = sorvane::fuzz::freshFolder("registry");
    const auto file = folder.getChildFile("module_registry.json");
    sorvane::fuzz::writeInput(file, data, size);

    ModuleIndexRegistry registry(file);
    // Syncing with two known modules makes the entries from the input meet live ones before the
    // loop looks each entry up by its own index.
    registry.sync({{"builtin.delay", "Delay", "delay"}, {"nam:Capture", "Capture", "nam"}});
    for (const auto& e : registry.getEntries())
    {
        registry.idForIndex(e.index);
        registry.displayNameForIndex(e.index);
        registry.typeCodeForIndex(e.index);
    }
    registry.indexForId("builtin.delay");
    registry.presentModulesOfType(5);
}

SORVANE_FUZZ_TARGET(gainmatch_json)
{
    const auto folder = sorvane::fuzz::freshFolder("gainmatch");
    const auto file = folder.getChildFile("gainmatch.json");
    sorvane::fuzz::writeInput(file, data, size);

    GainMatchStore store(file);
    for (const auto* key : {"nam:Capture", "nam:Capture@48000", "ir:Room", "0123456789abcdef"})
        store.linearGain(key);
    store.setDb("builtin.cab.412x212", -3.0f);
}
