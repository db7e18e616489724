#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

class SorvaneAudioProcessor;

namespace sorvane::shot
{
// What a panel is drawn from: the processor (built in-process on first request, on the tool's
// data root) and the command line's remaining options.
class ShotContext
{
public:
    explicit ShotContext(juce::StringArray options);
    ~ShotContext();

    SorvaneAudioProcessor& processor();

    // The value after `name` on the command line ("--view rack" gives "rack"), or `fallback`.
    juce::String option(const juce::String& name, const juce::String& fallback = {}) const;
    bool hasFlag(const juce::String& name) const { return options.contains(name); }

private:
    juce::StringArray options;
    std::unique_ptr<SorvaneAudioProcessor> owned;
};

// One picture the tool can draw. `make` returns the component at its design size (the tool draws
// it at that size times the zoom); it is destroyed before the context.
struct ShotPanel
{
    juce::String name;
    juce::String description;
    std::function<std::unique_ptr<juce::Component>(ShotContext&)> make;
};

// Every panel registered so far, in name order.
std::vector<ShotPanel> registeredPanels();
const ShotPanel* findPanel(const juce::String& name);

// A file adds its panels with a static object:
//   static const sorvane::shot::RegisterPanel rack{"rack", "the rack view", [](auto& ctx) { ... }};
struct RegisterPanel
{
    RegisterPanel(juce::String name, juce::String description,
                  std::function<std::unique_ptr<juce::Component>(ShotContext&)> make);
};
} // namespace sorvane::shot
