#pragma once

#include "storage/SkinImageTransform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class AppSettings;

namespace halvek
{
// The installed skins (factory skins, read-only, and the user's) and the one active skin of the
// process. A skin is a folder holding "skin.json", the background and controls images and a
// "gears" folder of gear images. Message thread only.
class SkinManager : public juce::ChangeBroadcaster
{
public:
    struct SkinEntry
    {
        juce::File folder;
        bool isFactory = false;
    };

    struct ActiveSkin
    {
        juce::String name;
        juce::String backgroundImage;
        SkinImageTransform backgroundTransform;
        juce::String controlsImage;
        SkinImageTransform controlsTransform;
        std::map<juce::String, juce::String> gearImages;
        std::map<juce::String, SkinImageTransform> gearTransforms;
        bool hasColours = false;
        juce::Colour bgColour, accentColour, textColour;
        float panelAlpha = 0.55f;
        float glassAmount = 0.0f;
    };

    // The manager of the process, over the user's, the installed factory and the program's own
    // factory skins folders.
    static SkinManager& getInstance();

    // A skin in the installed factory folder hides the program's own of the same name.
    SkinManager(const juce::File& userSkinsFolder, const juce::File& factorySkinsFolder, AppSettings& settings,
                const juce::File& programFactorySkinsFolder = {});
    ~SkinManager() override;

    void rescan();
    void applySavedSkin();
    juce::StringArray getSkinNames() const { return skinNames; }
    juce::String getActiveSkinName() const;
    bool isActiveSkinFactory() const;
    void setActiveSkin(const juce::String& name);

    juce::Image getBackgroundImage() const;
    SkinImageTransform getBackgroundTransform() const;
    juce::Image getControlsBackgroundImage() const;
    SkinImageTransform getControlsBackgroundTransform() const;
    bool hasGearImage(const juce::String& moduleId) const;
    juce::Image getGearImage(const juce::String& moduleId) const;
    SkinImageTransform getGearTransform(const juce::String& moduleId) const;
    juce::Image getImageForTarget(const juce::String& target) const;
    SkinImageTransform getTransformForTarget(const juce::String& target) const;
    const ActiveSkin* getActiveSkin() const { return active.get(); }

    void setTransformForTarget(const juce::String& target, SkinImageTransform transform);
    bool importImageForTarget(const juce::String& target, const juce::File& imageFile);
    void clearImageForTarget(const juce::String& target);
    void setPanelAlpha(float alpha);
    void setGlassAmount(float amount);
    void setColours(juce::Colour bg, juce::Colour accent, juce::Colour text);
    void clearColours();

    // The name a new skin asking for `requested` gets: the trimmed request ("Skin" when empty), or
    // with " 2", " 3" ... added while a skin or a leftover folder has it.
    juce::String freeSkinName(const juce::String& requested) const;

    // Each returns the name used (empty when refused or when its files could not be written, which
    // leaves the skins as they were) or success.
    juce::String createSkin(const juce::String& name);
    juce::String duplicateActiveSkin(const juce::String& name);
    bool renameActiveSkin(const juce::String& newName);
    bool deleteSkin(const juce::String& name);
    // Writes the active skin's "skin.json"; false when it could not (no editable skin, or a failed
    // write, which leaves the old file and images in place).
    bool saveSkinJson();

    static juce::Rectangle<float> computeImageBounds(const juce::Image& image, SkinImageTransform t,
                                                     juce::Rectangle<float> area);

    // True for a name the user may give a skin folder: not empty, no path separator or control
    // character, not starting with "." (so neither "." nor "..").
    static bool isValidSkinName(const juce::String& name);
    // A gear module id as a file name: path-unsafe characters become "_".
    static juce::String safeFileNameForModuleId(const juce::String& moduleId);

    juce::File getUserSkinsFolder() const { return userFolder; }

private:
    bool isEditable() const;
    // The folder of a skin of that plain name among the user's skins.
    juce::File userChild(const juce::String& name) const;
    juce::File folderOf(const juce::String& name) const;
    juce::File activeFolder() const;
    bool isUserSkinFolder(const juce::File& folder) const;
    std::unique_ptr<ActiveSkin> loadSkin(const juce::String& name) const;
    juce::File resolveImage(const juce::String& relativePath) const;
    juce::Image loadImage(const juce::String& relativePath) const;
    void scanFolder(const juce::File& folder, bool isFactory);

    const juce::File userFolder, factoryFolder, programFactoryFolder;
    AppSettings& settings;
    std::map<juce::String, SkinEntry> skins;
    juce::StringArray skinNames;
    std::unique_ptr<ActiveSkin> active;

    JUCE_DECLARE_NON_COPYABLE(SkinManager)
};
} // namespace halvek
