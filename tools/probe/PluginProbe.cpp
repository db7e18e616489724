#include "PluginProbe.h"

#include <functional>

namespace
{
constexpr int startUpDispatchMs = 100;

// JUCE's VST3 wrapper (7.0.5) emulates MIDI controllers with parameters titled "MIDI CC c|n", whose
// ids run from 'mdm*' (0x6d636d00) over 16 channels of 130 controllers (128 CCs, aftertouch, pitch bend).
constexpr juce::uint32 midiControllerIdBase = 0x6d636d00;
constexpr juce::uint32 midiControllerIdCount = 16 * 130;

juce::uint32 vstIdOf(juce::AudioProcessorParameter& p)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&p))
        return (juce::uint32) hosted->getParameterID().getLargeIntValue();
    return 0;
}

// JUCE's wrapper derives a parameter's VST3 id from the hash of its string id; with the (default)
// Studio One compatibility the top bit is cleared. Both forms are accepted.
bool idMatches(const juce::String& stringId, juce::uint32 vstId)
{
    const auto hash = (juce::uint32) stringId.hashCode();
    return hash == vstId || (hash & 0x7fffffffu) == vstId;
}

// Every "id" attribute of the plug-in's own state. A JUCE plug-in's state chunk is binary XML of its
// parameter tree, which names each parameter by its string id; the host's chunk wraps the
// component's chunk (base64, element "IComponent").
void collectStateIds(const juce::MemoryBlock& hostState, juce::StringArray& ids)
{
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (head == nullptr)
        return;
    auto* component = head->getChildByName("IComponent");
    if (component == nullptr)
        return;
    juce::MemoryBlock componentState;
    if (!componentState.fromBase64Encoding(component->getAllSubText().trim()))
        return;
    auto tree = juce::AudioProcessor::getXmlFromBinary(componentState.getData(), (int) componentState.getSize());
    if (tree == nullptr)
        return;

    std::function<void(const juce::XmlElement&)> walk = [&](const juce::XmlElement& e)
    {
        if (e.hasAttribute("id"))
            ids.add(e.getStringAttribute("id"));
        for (auto* child : e.getChildIterator())
            walk(*child);
    };
    walk(*tree);
}
} // namespace

PluginProbe::PluginProbe(std::unique_ptr<juce::AudioPluginInstance> loaded) : instance(std::move(loaded)) {}

PluginProbe::~PluginProbe()
{
    if (instance != nullptr)
        instance->releaseResources();
}

std::unique_ptr<PluginProbe> PluginProbe::load(const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error)
{
    if (!bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String message;
    auto loaded = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, message);
    if (loaded == nullptr)
    {
        error = "cannot instantiate " + types[0]->name + (message.isEmpty() ? juce::String() : ": " + message);
        return nullptr;
    }

    std::unique_ptr<PluginProbe> probe(new PluginProbe(std::move(loaded)));
    probe->instance->prepareToPlay(sampleRate, blockSize);

    // The plug-in reports changes (latency, parameter infos) through messages to this thread, as
    // it would in any host; let the ones its start-up posted arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(startUpDispatchMs);
    probe->collectParameters();
    return probe;
}

bool PluginProbe::isWrapperParameter(const juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& p)
{
    if (&p == plugin.getBypassParameter())
        return true;
    const auto vstId = vstIdOf(p);
    return vstId >= midiControllerIdBase && vstId - midiControllerIdBase < midiControllerIdCount &&
           p.getName(64).startsWith("MIDI CC ");
}

void PluginProbe::collectParameters()
{
    juce::StringArray stateIds;
    collectStateIds(getState(), stateIds);

    parameters.clear();
    for (auto* p : instance->getParameters())
    {
        if (isWrapperParameter(*instance, *p))
            continue;
        Parameter entry;
        entry.parameter = p;
        entry.vstId = vstIdOf(*p);
        entry.id = juce::String(entry.vstId);
        for (const auto& candidate : stateIds)
        {
            if (idMatches(candidate, entry.vstId))
            {
                entry.id = candidate;
                break;
            }
        }
        parameters.push_back(entry);
    }
}

const PluginProbe::Parameter* PluginProbe::findParameter(const juce::String& idOrVstId) const
{
    for (const auto& p : parameters)
        if (p.id == idOrVstId)
            return &p;
    for (const auto& p : parameters)
        if (juce::String(p.vstId) == idOrVstId)
            return &p;
    return nullptr;
}

juce::MemoryBlock PluginProbe::getState()
{
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state;
}

void PluginProbe::setState(const juce::MemoryBlock& state)
{
    instance->setStateInformation(state.getData(), (int) state.getSize());
}
