/*
 * Measures how closely a plug-in's gain follows an automation ramp, one table row per parameter id
 * and block size. ramp parses the arguments and calls runRamp for each pair, which loads the
 * plug-in afresh so that no state passes between rows. runRamp finishes the start-up first, then
 * refills a single OneQueue before every process call and collects the first output channel into
 * one long recording. The measuring starts only after the last block, on that recording, with the
 * ramp's own curve as the reference.
 */
#include "PluginProbe.h"
#include "ProbeCommands.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <vector>

// `ramp`: a host that draws a level ramp (0 dB to -20 dB over 10 ms) on the plug-in's input or
// output gain and hands it as VST3 hosts do: every block's queue holds the ramp's corners that fall
// in the block, at their sample offsets, and the value at the block's last sample. The probe calls
// the plug-in's IAudioProcessor::process itself with those queues (JUCE's hosting would hand one
// value per block), feeds a constant level and prints, per block size, how far the output's level
// strays from the ramp (aligned by the reported latency) and where it crosses the ramp's middle.
namespace probe_commands
{
namespace
{
using namespace Steinberg;

// The points of one parameter for one block, in the order they were added. The object is a local
// of runRamp and outlives each process call that sees it, so the reference counting is a constant
// 1 and release frees nothing.
class PointQueue : public Vst::IParamValueQueue
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        // An index outside the list leaves both outputs untouched and is answered with
        // kResultFalse.
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // Appends without sorting by offset, so the index handed back is the position of the new
        // last point.
        points.emplace_back(sampleOffset, value);
        index = (int32) points.size() - 1;
        return kResultTrue;
    }

    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// The list of changed parameters handed to the plug-in: the one queue, or none at all while that
// queue has no points, so the plug-in is not shown an empty queue.
class OneQueue : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return queue.points.empty() ? 0 : 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 && !queue.points.empty() ? &queue : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32& index) override
    {
        // A caller cannot add a second queue: it gets index -1 and a null pointer.
        index = -1;
        return nullptr;
    }

    PointQueue queue;
};

// What one run measured, with positions already corrected for the latency.
struct RampResult
{
    double worstDb = 0.0;
    // Counted from the ramp's first sample, so a deviation before the ramp gives a negative
    // number, down to -2048.
    juce::int64 worstAt = 0;
    double crossingOffset = 0.0; // output's -10 dB crossing after the ramp's, in samples
    int latency = 0;
    // A linear sample value, not dB: with the input at 0.5, a gain that passes the signal
    // unchanged gives 0.5.
    float steadyLevel = 0.0f;
};

// Returns nullopt with the reason in `error` when the plug-in does not load, lacks the parameter
// or gives no audio processor.
std::optional<RampResult> runRamp(const juce::File& bundle, double rate, int block, const juce::String& id,
                                  juce::String& error)
{
    auto probe = PluginProbe::load(bundle, rate, block, error);
    if (probe == nullptr)
        return std::nullopt;
    auto& plugin = probe->getInstance();
    const auto* parameter = probe->findParameter(id);
    if (parameter == nullptr)
    {
        error = "no parameter with id " + id;
        return std::nullopt;
    }
    auto* component = static_cast<Vst::IComponent*>(plugin.getPlatformSpecificData());
    Vst::IAudioProcessor* processor = nullptr;
    // A successful query adds a reference, which is given back by the release after the last
    // block, while `probe` still keeps the plug-in loaded.
    if (component == nullptr || component->queryInterface(Vst::IAudioProcessor_iid, (void**) &processor) != kResultOk ||
        processor == nullptr)
    {
        error = "the plug-in's component has no audio processor";
        return std::nullopt;
    }

    // A host draws its line between normalised values: the ramp's ends are the parameter's own
    // values for their texts, and the points between lie on the line (the gains' ranges are
    // straight in dB, so the level's line in dB is the same).
    const double fromValue = parameter->parameter->getValueForText("0.0");
    const double toValue = parameter->parameter->getValueForText("-20.0");

    constexpr float level = 0.5f;
    const double fromDb = 0.0, toDb = -20.0;
    // At 48 kHz the ramp starts at sample 35122 and lasts 480 samples. The 0.3 s after it, 14400
    // samples there, leave room for the 2048 samples compared past its end and for the latency by
    // which the output lags.
    const auto rampStart = (juce::int64) std::llround(0.7317 * rate);
    const auto rampLength = (juce::int64) std::llround(0.010 * rate);
    const auto total = rampStart + rampLength + (juce::int64)(0.3 * rate);
    // The share of the ramp done at absolute sample k, held at 0 before it and at 1 after it. Both
    // the expected dB curve and the automation values come from this, so they cannot drift apart.
    const auto along = [&](juce::int64 k)
    { return (double) juce::jlimit<juce::int64>(0, rampLength, k - rampStart) / (double) rampLength; };
    const auto curve = [&](juce::int64 k) { return fromDb + (toDb - fromDb) * along(k); };
    const auto normalisedAt = [&](juce::int64 k) { return fromValue + (toValue - fromValue) * along(k); };

    const int inChannels =
        juce::jmax(1, plugin.getBus(true, 0) != nullptr ? plugin.getBus(true, 0)->getNumberOfChannels() : 1);
    const int outChannels =
        juce::jmax(1, plugin.getBus(false, 0) != nullptr ? plugin.getBus(false, 0)->getNumberOfChannels() : 2);
    std::vector<std::vector<float>> in((size_t) inChannels, std::vector<float>((size_t) block, level));
    std::vector<std::vector<float>> out((size_t) outChannels, std::vector<float>((size_t) block, 0.0f));
    std::vector<float*> inPointers, outPointers;
    for (auto& c : in)
        inPointers.push_back(c.data());
    for (auto& c : out)
        outPointers.push_back(c.data());

    // The plug-in first finishes its start-up in silence, pumped as a host's message thread runs.
    {
        // processBlock works in place, so the buffer needs as many channels as the wider of the
        // two sides.
        juce::AudioBuffer<float> silence(juce::jmax(inChannels, outChannels), block);
        juce::MidiBuffer none;
        // About one second of audio: 93 blocks of 512 at 48 kHz.
        for (int i = 0; i < (int) (1.0 * rate / block); ++i)
        {
            silence.clear();
            plugin.processBlock(silence, none);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
    // Read after the start-up, so a latency the plug-in reports meanwhile is the one used for the
    // alignment.
    const int latency = plugin.getLatencySamples();

    OneQueue changes;
    changes.queue.id = parameter->vstId;
    std::vector<float> output;
    output.reserve((size_t) (total + block));
    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        changes.queue.points.clear();
        // A corner on the block's last sample is left out because the closing point below already
        // carries it; otherwise two points would share an offset. With blocks of 512 at 48 kHz,
        // the block at 34816 gets the start corner at offset 306 and the closing point at 511,
        // where 205 of 480 samples are done, about -8.5 dB. Corners are visited in time order, so
        // offsets ascend.
        for (const auto corner : {rampStart, rampStart + rampLength})
            if (corner >= pos && corner < pos + block - 1)
                changes.queue.points.emplace_back((int32) (corner - pos), normalisedAt(corner));
        changes.queue.points.emplace_back((int32) (block - 1), normalisedAt(pos + block - 1));

        // The level is written again for each block, so nothing a process call may leave in the
        // input buffers reaches the next one.
        for (auto& c : in)
            std::fill(c.begin(), c.end(), level);
        Vst::AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = inChannels;
        inBus.channelBuffers32 = inPointers.data();
        outBus.numChannels = outChannels;
        outBus.channelBuffers32 = outPointers.data();
        // Members not set below, such as the events, the output changes and the process context,
        // stay null.
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = block;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        processor->process(data);
        // Appending whole blocks keeps the index in `output` equal to the absolute sample
        // position. Other output channels are not measured.
        output.insert(output.end(), out[0].begin(), out[0].end());
    }
    processor->release();

    RampResult result;
    result.latency = latency;
    // One block before the ramp's start always lies in an earlier block than the start corner, so
    // the ramp has not yet been handed over for it.
    result.steadyLevel = output[(size_t) (rampStart - block + latency)];
    std::optional<double> outputCrossing;
    for (juce::int64 k = rampStart - 2048; k < rampStart + rampLength + 2048; ++k)
    {
        // The floor keeps a zero sample from reaching log10 as 0. Dividing by the input level
        // makes unity gain 0 dB: an output of 0.05 gives -20 dB.
        const double dB =
            20.0 * std::log10(std::max(1.0e-9, (double) std::abs(output[(size_t) (k + latency)])) / level);
        if (std::abs(dB - curve(k)) > result.worstDb)
        {
            result.worstDb = std::abs(dB - curve(k));
            result.worstAt = k - rampStart;
        }
        if (!outputCrossing && dB <= -10.0)
        {
            const double previous =
                20.0 * std::log10(std::max(1.0e-9, (double) std::abs(output[(size_t) (k - 1 + latency)])) / level);
            // Interpolates between the two samples around -10 dB: -9.98 followed by -10.02 gives
            // 0.02 / 0.04, so the crossing is half a sample after k - 1. Only the first crossing
            // is kept.
            outputCrossing = (double) (k - 1) + (previous + 10.0) / (previous - dB);
        }
    }
    const double rampCrossing = (double) rampStart + 0.5 * (double) rampLength;
    // An output that never comes down to -10 dB within the compared range is shown as 1.0e9.
    result.crossingOffset = outputCrossing ? *outputCrossing - rampCrossing : 1.0e9;
    return result;
}
} // namespace

// Returns 2 for wrong arguments and 1 at the first pair that fails, with the rows before it
// already printed; 0 means that every pair was measured.
int ramp(const juce::StringArray& args)
{
    juce::String bundlePath;
    double rate = 48000.0;
    juce::Array<int> blocks;
    juce::StringArray ids;
    bool usage = false;
    for (int i = 0; i < args.size(); ++i)
    {
        // An option in last place has no value, matches none of the option branches and ends up as
        // a usage error.
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--rate" && hasValue)
            rate = args[++i].getDoubleValue();
        else if (args[i] == "--blocks" && hasValue)
            for (const auto& b : juce::StringArray::fromTokens(args[++i], ",", ""))
                blocks.add(b.getIntValue());
        else if (args[i] == "--ids" && hasValue)
            ids.addTokens(args[++i], ",", "");
        else if (bundlePath.isEmpty() && !args[i].startsWith("--"))
            bundlePath = args[i];
        else
            usage = true;
    }
    // Text that is no number parses as 0, so this range check rejects it too.
    for (const int b : blocks)
        usage = usage || b < 1 || b > 8192;
    if (usage || bundlePath.isEmpty() || blocks.isEmpty() || ids.isEmpty() || rate <= 0.0)
    {
        std::cerr << "error: ramp needs BUNDLE --rate R --blocks N,N... --ids ID,ID..." << std::endl;
        return 2;
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);
    std::cout << "columns: ramp\tid\tblock\tworst dB\tat sample\tcrossing offset\tlatency\tsteady" << std::endl;
    for (const auto& id : ids)
        for (const int block : blocks)
        {
            juce::String error;
            const auto result = runRamp(bundle, rate, block, id, error);
            if (!result)
            {
                std::cerr << "error: " << error << std::endl;
                return 1;
            }
            char text[256];
            std::snprintf(text, sizeof(text), "ramp\t%s\t%d\t%.4f\t%lld\t%.2f\t%d\t%.4f", id.toRawUTF8(), block,
                          result->worstDb, (long long) result->worstAt, result->crossingOffset, result->latency,
                          (double) result->steadyLevel);
            std::cout << text << std::endl;
        }
    return 0;
}
} // namespace probe_commands
