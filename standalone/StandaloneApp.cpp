// The standalone program's application: JUCE's own, except that its settings file (audio device,
// last plug-in state) lives in the folder storage gives, which SORVANE_DATA_ROOT moves, instead of
// JUCE's fixed "~/.config", and that its window and holder are the program's own (StandaloneWindow).
// Built only into the standalone target, with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP set so JUCE's
// wrapper leaves the application to this file.
#include "standalone/StandaloneWindow.h"
#include "storage/AppSettings.h"
#include "storage/StandaloneSettings.h"


namespace halvek
{
class StandaloneApp : public juce::JUCEApplication, private juce::ChangeListener
{
public:
    StandaloneApp()
    {
        auto options = standaloneSettingsOptions();
        setAsideDamagedStandaloneSettings(options.getDefaultFile(), &unsavableReason);
        if (unsavableReason.isNotEmpty())
            AppSettings::readNothingFrom(options, options.getDefaultFile());
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
        mainWindow =
            std::make_unique<StandaloneWindow>(getApplicationName(), background, appProperties.getUserSettings());
        mainWindow->setVisible(true);
        if (auto* settings = appProperties.getUserSettings())
            settings->addChangeListener(this);
        if (unsavableReason.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Settings cannot be saved",
                                                   unsavableReason +
                                                       ". The program starts with its default audio device, and "
                                                       "its settings cannot be saved until that file is moved "
                                                       "away or its folder can be written.");
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        saveSettings();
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
    // The settings are opened with JUCE's own saving off; each change is saved here, whole or not at all.
    void changeListenerCallback(juce::ChangeBroadcaster*) override { saveSettings(); }

    void saveSettings()
    {
        auto* settings = appProperties.getUserSettings();
        // A damaged file left in place is never written over: it is the user's to move.
        if (settings == nullptr || !settings->needsToBeSaved() || unsavableReason.isNotEmpty())
            return;
        saveStandaloneSettings(*settings);
    }

    juce::String unsavableReason;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> mainWindow;
};
} // namespace halvek

START_JUCE_APPLICATION(halvek::StandaloneApp)
