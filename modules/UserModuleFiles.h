#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One of the user's own gear files: a NAM capture ("nam:" + base name) or an impulse response
// ("ir:" + base name).
struct UserModuleFile
{
    juce::String id;
    juce::String name;
    int type = -1; // 9 NAM, 10 IR
    juce::File file;
};

// Rescans the user's NAM and IR folders.
void scanUserModuleFolders();

// A copy of the list of the last scan.
std::vector<UserModuleFile> userModuleFiles();
