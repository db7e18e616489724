#include "ProbeCommands.h"

#include "PluginProbe.h"

#include <atomic>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

// `names`: a host that reads parameter infos on a thread of its own (its engine or a scan), as
// Steinberg's validator does, while the plug-in renames the parameters of slots whose gear changes
// and tells the host so from the plug-in's own message thread. The reader sees each name whole;
// under ThreadSanitizer a name written while it is read is reported.
namespace probe_commands
{
namespace
{
constexpr double namesRate = 48000.0;
constexpr int namesBlock = 256;
constexpr int renamedSlots = 2;
const char* const namesGear[] = { "Simple Delay", "Chorus", "Phaser", "Tremolo" };
constexpr int namesGearCount = (int) (sizeof(namesGear) / sizeof(namesGear[0]));

juce::AudioProcessorParameter* parameterTitled(juce::AudioPluginInstance& plugin, const juce::String& title)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(128) == title)
            return p;
    return nullptr;
}
} // namespace

int names(const juce::StringArray& args)
{
    juce::String bundlePath;
    double seconds = 0.0;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = args[++i].getDoubleValue();
        else if (bundlePath.isEmpty() && !args[i].startsWith("--"))
            bundlePath = args[i];
        else
            seconds = -1.0;
    }
    if (bundlePath.isEmpty() || seconds <= 0.0)
    {
        std::cerr << "error: names needs BUNDLE --seconds S (S above 0)" << std::endl;
        return 2;
    }

    juce::String error;
    auto probe = PluginProbe::load(juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath), namesRate,
                                   namesBlock, error);
    if (probe == nullptr)
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }
    auto& plugin = probe->getInstance();

    std::vector<juce::AudioProcessorParameter*> modules;
    for (int slot = 0; slot < renamedSlots; ++slot)
        if (auto* module = parameterTitled(plugin, "S" + juce::String(slot) + ": Module"))
            modules.push_back(module);
    if (modules.size() != (size_t) renamedSlots)
    {
        std::cerr << "error: the plug-in lacks its slots' module parameters" << std::endl;
        return 1;
    }
    // The parameters whose names follow the gear: every one of the plug-in's own after a module.
    std::vector<juce::AudioProcessorParameter*> watched;
    for (const auto& p : probe->getParameters())
        if (p.id.startsWith("slot0") || p.id.startsWith("slot1"))
            watched.push_back(p.parameter);

    std::atomic<bool> finished { false };
    std::atomic<long> reads { 0 };
    // The names each watched parameter showed: the reader's, read after it has been joined.
    std::vector<std::set<juce::String>> seen(watched.size());
    std::thread reader(
        [&]
        {
            juce::AudioBuffer<float> buffer(juce::jmax(plugin.getTotalNumInputChannels(),
                                                       plugin.getTotalNumOutputChannels(), 1),
                                            namesBlock);
            juce::MidiBuffer midi;
            const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
            for (int turn = 0; juce::Time::getMillisecondCounterHiRes() < end; ++turn)
            {
                if (turn % 8 == 0)
                {
                    auto* module = modules[(size_t) ((turn / 8) % renamedSlots)];
                    module->setValue(module->getValueForText(namesGear[(turn / 16) % namesGearCount]));
                }
                buffer.clear();
                plugin.processBlock(buffer, midi);
                for (size_t i = 0; i < watched.size(); ++i)
                {
                    seen[i].insert(watched[i]->getName(128));
                    ++reads;
                }
                juce::Thread::sleep(1);
            }
            finished = true;
        });

    while (!finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    reader.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);

    int renamed = 0;
    for (const auto& names : seen)
        if (names.size() > 1)
            ++renamed;
    std::cout << "reads: " << reads.load() << "\n";
    std::cout << "renamed: " << renamed << std::endl;
    return 0;
}
} // namespace probe_commands
