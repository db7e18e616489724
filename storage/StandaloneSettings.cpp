#include "storage/StandaloneSettings.h"

#include "storage/Folders.h"

namespace halvek
{
juce::PropertiesFile::Options standaloneSettingsOptions()
{
    const auto file = folders::standaloneSettingsFile();
    juce::PropertiesFile::Options options;
    options.applicationName = file.getFileNameWithoutExtension();
    options.filenameSuffix = file.getFileExtension();
    // JUCE puts the folder name below "~" on Linux; an absolute folder name is taken as it is.
    options.folderName = file.getParentDirectory().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    return options;
}
} // namespace halvek
