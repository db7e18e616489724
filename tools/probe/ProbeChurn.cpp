#include "ProbeCommands.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

// `churn`: instances made, used and torn down one after another, as a host does that closes
// projects, removes plug-ins or scans them. As real hosts do, an engine thread drives the cycles and
// plays the audio, while every instance is made, prepared, given its state, released and destroyed
// on the message thread (JUCE's hosting and the VST3 rules want them there: its parameter-dispatch
// timer runs there too). Each instance changes gear in a few slots (the plug-in then renames their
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

// The engine thread hands the instance's life-cycle calls to the message thread and waits, as a
// host's engine thread would.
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

// Audio stopped first, then the instance goes, both on the message thread.
void tearDown(std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    onMessageThread(
        [&]
        {
            plugin->releaseResources();
            plugin.reset();
        });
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

// The probe's resident memory in kB (Linux: /proc/self/statm), 0 where it cannot be read.
long long residentKb()
{
    long long pages = 0, resident = 0;
    if (auto* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (long long) sysconf(_SC_PAGESIZE) / 1024;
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
    // What stays per instance shows as growth after the first cycles, once the plug-in's libraries,
    // its process-wide tables and the allocator's pools have reached their size.
    const int settleCycles = std::min(cycles, 20);
    std::atomic<long long> settledKb { 0 };
    juce::String error; // written by the worker, read after it has been joined
    std::thread worker(
        [&]
        {
            juce::MemoryBlock restored;
            for (int cycle = 0; cycle < cycles && error.isEmpty(); ++cycle)
            {
                juce::String message;
                std::unique_ptr<juce::AudioPluginInstance> plugin;
                onMessageThread(
                    [&] { plugin = format.createInstanceFromDescription(description, churnRate, churnBlock, message); });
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
                    tearDown(plugin);
                    break;
                }
                play(*plugin, modules, cycle, 5.0);

                // The first instance's state, with its gear, is what every later one takes back.
                if (cycle == 0)
                    onMessageThread([&] { plugin->getStateInformation(restored); });
                else
                    onMessageThread([&] { plugin->setStateInformation(restored.getData(), (int) restored.getSize()); });

                play(*plugin, modules, cycle + 1, (double) (cycle % 13));
                tearDown(plugin);
                if (++done == settleCycles)
                    settledKb = residentKb();
            }
            finished = true;
        });

    while (!finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    worker.join();
    // What the last instance posted to this thread arrives before the plug-in is unloaded.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);

    std::cout << "cycles: " << done.load() << std::endl;
    const auto endKb = residentKb();
    std::cout << "resident-kb-after-" << settleCycles << ": " << settledKb.load() << std::endl;
    std::cout << "resident-kb-at-end: " << endKb << std::endl;
    std::cout << "resident-kb-growth: " << endKb - settledKb.load() << std::endl;
    if (error.isNotEmpty())
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }
    return 0;
}
} // namespace probe_commands
