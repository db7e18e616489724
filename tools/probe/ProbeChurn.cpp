#include "ProbeCommands.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

// `churn`: instances made, used and torn down one after another from a thread that is not the
// message thread, while the message thread runs, as a host does that closes projects, removes
// plug-ins or scans them. Each instance changes gear in a few slots (the plug-in then renames their
// parameters and tells the host), takes back a state naming other gear (more renames) and is torn
// down after a short stretch of audio that varies from cycle to cycle, so that the teardown meets
// the plug-in's own message thread at every stage of that work.
namespace probe_commands
{
namespace
{
constexpr double churnRate = 48000.0;
constexpr int churnBlock = 256;
constexpr int swappedSlots = 4;
const char* const gearNames[] = { "Simple Delay", "Chorus", "Phaser", "Tremolo", "Spring Reverb" };
constexpr int gearCount = (int) (sizeof(gearNames) / sizeof(gearNames[0]));

// JUCE's hosting wants preparation and state calls on its message thread, as the VST3 rules ask;
// the worker hands them over and waits, as a host's engine thread would.
template <typename Fn> void onMessageThread(Fn&& fn)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync(
        [&]
        {
            fn();
            done.signal();
        });
    done.wait();
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(128) == name)
            return p;
    return nullptr;
}

// Plays silence for a while, changing the gear of one slot after another as automation would:
// every change makes the plug-in rename that slot's parameters and tell the host.
void play(juce::AudioPluginInstance& plugin, const std::vector<juce::AudioProcessorParameter*>& modules, int cycle,
          double milliseconds)
{
    juce::AudioBuffer<float> buffer(juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1),
                                    churnBlock);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    int block = 0;
    do
    {
        auto* module = modules[(size_t) (block % (int) modules.size())];
        module->setValue(module->getValueForText(gearNames[(cycle + block) % gearCount]));
        ++block;
        buffer.clear();
        plugin.processBlock(buffer, midi);
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

void fail(juce::String& error, const juce::String& message)
{
    if (error.isEmpty())
        error = message;
}
} // namespace

int churn(const juce::StringArray& args)
{
    int cycles = 0;
    juce::String bundlePath;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--cycles" && i + 1 < args.size())
            cycles = args[++i].getIntValue();
        else if (bundlePath.isEmpty() && !args[i].startsWith("--"))
            bundlePath = args[i];
        else
            cycles = -1;
    }
    if (bundlePath.isEmpty() || cycles < 1)
    {
        std::cerr << "error: churn needs BUNDLE --cycles N (N at least 1)" << std::endl;
        return 2;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        std::cerr << "error: no VST3 plug-in found in " << bundle.getFullPathName() << std::endl;
        return 1;
    }
    const auto description = *types[0];

    std::atomic<bool> finished { false };
    std::atomic<int> done { 0 };
    juce::String error; // written by the worker, read after it has been joined
    std::thread worker(
        [&]
        {
            juce::MemoryBlock restored;
            for (int cycle = 0; cycle < cycles && error.isEmpty(); ++cycle)
            {
                juce::String message;
                auto plugin = format.createInstanceFromDescription(description, churnRate, churnBlock, message);
                if (plugin == nullptr)
                {
                    fail(error, "cannot instantiate " + description.name + ": " + message);
                    break;
                }
                onMessageThread([&] { plugin->prepareToPlay(churnRate, churnBlock); });

                std::vector<juce::AudioProcessorParameter*> modules;
                for (int slot = 0; slot < swappedSlots; ++slot)
                    if (auto* module = parameterNamed(*plugin, "S" + juce::String(slot) + ": Module"))
                        modules.push_back(module);
                if (modules.size() != (size_t) swappedSlots)
                {
                    fail(error, "the plug-in lacks its slots' module parameters");
                    break;
                }
                play(*plugin, modules, cycle, 5.0);

                // The first instance's state, with its gear, is what every later one takes back.
                if (cycle == 0)
                    onMessageThread([&] { plugin->getStateInformation(restored); });
                else
                    onMessageThread([&] { plugin->setStateInformation(restored.getData(), (int) restored.getSize()); });

                play(*plugin, modules, cycle + 1, (double) (cycle % 13));
                plugin.reset();
                ++done;
            }
            finished = true;
        });

    while (!finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    worker.join();
    // What the last instance posted to this thread arrives before the plug-in is unloaded.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);

    std::cout << "cycles: " << done.load() << std::endl;
    if (error.isNotEmpty())
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }
    return 0;
}
} // namespace probe_commands
