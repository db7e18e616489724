// The standalone program's application: JUCE's own, except that its settings file (audio device,
// last plug-in state) lives in the folder storage gives, which SORVANE_DATA_ROOT moves, instead of
// JUCE's fixed "~/.config". Built only into the standalone target, with
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP set so JUCE's wrapper leaves the application to this file.
// JUCE's wrapper headers depend on this order (the plug-in's settings before the module headers).
// clang-format off
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
// clang-format on

#include "storage/StandaloneSettings.h"

namespace halvek
{
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        setAsideDamagedStandaloneSettings();
        appProperties.setStorageParameters(standaloneSettingsOptions());
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(getApplicationName(), background,
                                                                    appProperties.getUserSettings(), false);
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A modal component still open gets the chance to close before the program quits.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace halvek

START_JUCE_APPLICATION(halvek::StandaloneApp)
