// sorvane-shot OUT.png [--zoom Z] [--panel NAME] [--list] [panel options ...]
//
// Draws the editor window (--panel window, the default) or one named panel into a PNG without a
// screen, from a processor built in-process. The processor's folders lie below SORVANE_DATA_ROOT;
// when that is not set, below a fresh temporary folder that is removed afterwards.

#include "ShotRegistry.h"
#include "ui/shell/ThemeScope.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace
{
void printUsage()
{
    std::cerr << "usage: sorvane-shot OUT.png [--zoom Z] [--panel NAME] [--list] [panel options ...]\n"
                 "  --zoom Z      scale of the picture, 1 to 4 (default 1): the panel is laid out at its\n"
                 "                design size and drawn Z times as large\n"
                 "  --panel NAME  what to draw (default window)\n"
                 "  --list        print the panels and exit\n";
}

void printPanels()
{
    for (const auto& panel : sorvane::shot::registeredPanels())
        std::cout << panel.name << "\t" << panel.description << "\n";
}

// Runs what the panel posted while it was built (focus grabs, deferred layout) before drawing.
void runPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (!reached && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

int render(const juce::File& out, const sorvane::shot::ShotPanel& panel, float zoom, juce::StringArray options)
{
    sorvane::shot::ShotContext context(std::move(options));
    // The theme is the default while anything is built, so every text is measured and drawn in the
    // embedded typefaces, as inside an open editor.
    juce::Component themeHolder;
    sorvane::theme::ThemeScope theme(themeHolder);

    auto component = panel.make(context);
    // A panel lets go of some parts (an open list, a popup) by a posted delete, as it does inside a
    // running editor: the loop runs once more after the panel is gone so that those are deleted.
    const juce::ScopeGuard dropPanel{[&component]
                                     {
                                         component.reset();
                                         runPostedMessages();
                                     }};
    if (component == nullptr || component->getWidth() <= 0 || component->getHeight() <= 0)
    {
        std::cerr << "panel " << panel.name << " has nothing to draw\n";
        return 1;
    }
    runPostedMessages();

    const auto image = component->createComponentSnapshot(component->getLocalBounds(), true, zoom);
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "wrote " << out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
              << ", panel " << panel.name << ", zoom " << zoom << ")\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::CharPointer_UTF8(argv[i]));

    if (args.contains("--list"))
    {
        printPanels();
        return 0;
    }
    if (args.isEmpty() || args[0].startsWith("--"))
    {
        printUsage();
        return 2;
    }

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    juce::String panelName = "window";
    float zoom = 1.0f;
    juce::StringArray options;
    for (int i = 1; i < args.size(); ++i)
    {
        if ((args[i] == "--panel" || args[i] == "--zoom") && i + 1 >= args.size())
        {
            printUsage();
            return 2;
        }
        if (args[i] == "--panel")
            panelName = args[++i];
        else if (args[i] == "--zoom")
            zoom = args[++i].getFloatValue();
        else
            options.add(args[i]);
    }
    if (!(zoom >= 1.0f && zoom <= 4.0f))
    {
        std::cerr << "--zoom takes a value from 1 to 4\n";
        return 2;
    }
    const auto* panel = sorvane::shot::findPanel(panelName);
    if (panel == nullptr)
    {
        std::cerr << "no panel named " << panelName << "; the panels are:\n";
        for (const auto& p : sorvane::shot::registeredPanels())
            std::cerr << "  " << p.name << "\n";
        return 2;
    }

    // Must be in place before anything asks for a folder.
    std::filesystem::path temporaryRoot;
    const char* given = std::getenv("SORVANE_DATA_ROOT");
    if (given == nullptr || *given == '\0')
    {
        char pattern[] = "/tmp/sorvane-shot-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
        {
            std::cerr << "cannot make a temporary data root\n";
            return 1;
        }
        temporaryRoot = pattern;
        setenv("SORVANE_DATA_ROOT", pattern, 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = render(out, *panel, zoom, options);
    }
    if (!temporaryRoot.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryRoot, ignored);
    }
    return result;
}
