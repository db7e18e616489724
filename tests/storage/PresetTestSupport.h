/*
 * Gives preset library tests a processor paired with its preset manager, small file helpers and a
 * fixture that empties the presets folder before and after each test. Instances created in one
 * test meet only through the files in that folder, which is how a test can check what a later
 * start would load. A derived fixture that overrides SetUp or TearDown must call the version here
 * to keep the clean start.
 */
#pragma once

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/AtomicFileWriter.h"
#include "storage/Folders.h"
#include "storage/PresetManager.h"
#include "storage/PresetSync.h"
#include "support/LayoutProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace sorvane::test
{
// One plug-in instance as far as the library is concerned.
struct Instance
{
    Instance() : manager(processor.apvts, presetExcludedParamIds()) {}

    float plain(const juce::String& id) const
    {
        // The ID must belong to the processor's layout, since getParameter returns null for any
        // other.
        auto* p = processor.apvts.getParameter(id);
        return p->convertFrom0to1(p->getValue());
    }

    void set(const juce::String& id, float plainValue)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plainValue));
    }

    // Declared before the manager, so it is built first and destroyed last: the manager's
    // constructor is handed its apvts.
    LayoutProcessor processor;
    PresetManager manager;
};

inline juce::File presetsRoot()
{
    return halvek::folders::presetsFolder();
}

inline juce::String fileText(const juce::File& f)
{
    return f.loadFileAsString();
}

inline std::unique_ptr<juce::XmlElement> readXml(const juce::File& f)
{
    return juce::XmlDocument::parse(f);
}

inline void writeText(const juce::File& f, const juce::String& text)
{
    f.getParentDirectory().createDirectory();
    // A failed assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(f.replaceWithText(text));
}

// Every test starts from an empty library folder; the watcher is made afresh with the first
// manager of the test (it dies with the last one).
class PresetLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presetsRoot().deleteRecursively();
        // This folder lies beside the root, so deleting the root does not remove it.
        presetsRoot().getSiblingFile("Presets.moved").deleteRecursively();
    }
    void TearDown() override { presetsRoot().deleteRecursively(); }

    static juce::File bankFolder(unsigned bank)
    {
        return presetsRoot().getChildFile("Bank_" + PresetManager::toHexId(bank));
    }
    static juce::File songFolder(unsigned bank, unsigned song)
    {
        return bankFolder(bank).getChildFile("Song_" + PresetManager::toHexId(song));
    }

    // The preset files of the library, anywhere below the root.
    static int countFiles(const juce::String& pattern)
    {
        return (int) presetsRoot().findChildFiles(juce::File::findFiles, true, pattern).size();
    }

    static juce::Array<juce::File> temporaryFiles()
    {
        juce::Array<juce::File> found;
        // Links are not followed, so the search stays inside the library.
        for (const auto& f : presetsRoot().findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (halvek::AtomicFileWriter::isTemporaryName(f.getFileName()) || f.getFileName().contains("_temp"))
                found.add(f);
        return found;
    }
};
} // namespace sorvane::test
