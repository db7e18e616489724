#pragma once

#include "modules/EffectModule.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace halvek
{
class ZolxFile;
}

// One of the user's own gear files: a NAM capture ("nam:" + base name) or an impulse response
// ("ir:" + base name).
struct UserModuleFile
{
    juce::String id;
    juce::String name;
    int type = -1; // 9 NAM, 10 IR
    juce::File file;
};

// Rescans the user's NAM and IR folders (only files directly in them; extensions match without
// regard to case). Scans run on the message thread and on the loader thread; the list is swapped
// in whole under its lock, so readers see one scan or the other.
void scanUserModuleFolders();

// A copy of the list of the last scan (two records may share an id: lookups take the first).
std::vector<UserModuleFile> userModuleFiles();

// Copies a chosen ".nam" / ".wav" / ".aiff" / ".aif" file into the matching folder under a free
// name, rescans and returns the new module id; the empty string when nothing was imported.
juce::String importUserModuleFile(const juce::File& source);

// True for ids starting with "nam:" or "ir:" (case-sensitive).
bool isUserModuleId(const juce::String& id);

// A new player for the first record with that id; empty when there is none. Does not rescan.
std::unique_ptr<EffectModule> createUserModule(const juce::String& id);

// The player's manifest, kept for the life of the process; null when no such module exists.
const halvek::ZolxFile* manifestForModuleId(const juce::String& id);
