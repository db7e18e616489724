/*
 * Implements the probe's info, render and state subcommands, plus the usage text. Each one checks
 * its arguments, loads the plug-in through loadOrReport and drives the instance directly, printing
 * its findings line by line on standard output. render is the longest path: options are parsed,
 * the input file is read, parameters are set from text, the signal goes through the plug-in block
 * by block, and the collected output is checked, measured against the input and written. state
 * needs two live instances, because it moves one's saved chunk into the other and compares them. A
 * failure returns through fail, which prints the message and passes back the exit code.
 */
#include "ProbeCommands.h"

#include "PluginProbe.h"
#include "SignalFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

namespace probe_commands
{
namespace
{
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// `info` and `state` need a rate and block size to prepare the plug-in; any common pair will do.
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;

// Varied block sizes repeat from run to run so that a failure can be reproduced.
constexpr juce::int64 varyBlocksSeed = 1;

// Ends with a plain newline and no flush, so long listings stay cheap; fail does the flushing when
// an error has to follow them.
void line(const juce::String& text)
{
    std::cout << text << '\n';
}

// Returns the code it was given so that a caller can report and leave in one statement. Standard
// output is flushed first, so that lines already printed come before the error when both streams
// go to the same place.
int fail(const juce::String& message, int code = exitFailed)
{
    std::cout.flush();
    std::cerr << "error: " << message << std::endl;
    return code;
}

// Nine significant digits are enough to tell any two float values apart, while whole numbers stay
// short: 48000.0 prints as 48000.
juce::String formatNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

juce::String parameterText(juce::AudioProcessorParameter& p, float value)
{
    return p.getText(value, 1024);
}

void printBuses(juce::AudioPluginInstance& plugin, bool isInput)
{
    const auto kind = juce::String(isInput ? "input" : "output");
    const int count = plugin.getBusCount(isInput);
    line(kind + " buses: " + juce::String(count));
    for (int i = 0; i < count; ++i)
    {
        auto* bus = plugin.getBus(isInput, i);
        const auto layout = bus->getCurrentLayout();
        line(kind + " bus " + juce::String(i) + ": " + bus->getName() + ", " + layout.getDescription() + ", " +
             juce::String(layout.size()) + " channels, " + (bus->isEnabled() ? "enabled" : "disabled"));
    }
}

// Returns null on failure, after printing the loader's message and setting exitCode to 1. On
// success exitCode is left untouched, so callers initialise it themselves and read it only when
// the result is null. A relative bundle path is resolved against the working directory.
std::unique_ptr<PluginProbe> loadOrReport(const juce::String& bundlePath, double rate, int block, int& exitCode)
{
    juce::String error;
    auto probe =
        PluginProbe::load(juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath), rate, block, error);
    if (probe == nullptr)
        exitCode = fail(error);
    return probe;
}

// Sets a parameter from the plug-in's own text for a value (e.g. "-6" for a dB parameter, "High"
// for a choice) and returns the text the plug-in shows for the value it took.
juce::String setFromText(const PluginProbe::Parameter& p, const juce::String& text)
{
    // The value here is normalised, 0 to 1, as JUCE parameters exchange it. The returned text is
    // formatted from this same value, without reading the parameter back.
    const auto value = p.parameter->getValueForText(text);
    p.parameter->setValue(value);
    return parameterText(*p.parameter, value);
}

// Holds the parsed command line of render. The zero rate and block size are placeholders that
// parseRenderOptions does not let through: a result exists only once both have been given and
// accepted.
struct RenderOptions
{
    juce::String bundle, input, output;
    double rate = 0.0;
    int block = 0;
    bool varyBlocks = false;
    bool zeroBlocks = false;
    // Raw ID=VALUE strings in command-line order; render splits and applies them in that order, so
    // a later one for the same id comes last.
    juce::StringArray sets;
    int settleMs = 0;         // silent blocks and message pumping between the sets and the render
    juce::StringArray names;  // id prefixes whose parameter names are printed after the render
};

// Walks the arguments once; an option with a value takes the next argument by advancing i. An
// option that lacks its value because it comes last fails the hasValue test and falls through to
// the "unknown or incomplete" branch. Repeating --rate or --block replaces the earlier value,
// while --set and --names accumulate. On failure the result is empty and error holds the message.
std::optional<RenderOptions> parseRenderOptions(const juce::StringArray& args, juce::String& error)
{
    RenderOptions o;
    juce::StringArray positional;
    bool haveRate = false, haveBlock = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--rate" && hasValue)
        {
            const auto text = args[++i].trim();
            o.rate = text.getDoubleValue();
            // getDoubleValue reads a leading number and ignores what follows, so "48000Hz" would
            // pass as 48000 without the character check. Empty text passes that check but reads as
            // 0, which the last condition rejects.
            haveRate = text.containsOnly("0123456789.eE+-") && std::isfinite(o.rate) && o.rate > 0.0;
            if (!haveRate)
                error = "--rate needs a positive number, not \"" + text + "\"";
        }
        else if (a == "--block" && hasValue)
        {
            const auto text = args[++i].trim();
            o.block = text.getIntValue();
            // The character check turns away text such as "512.5", which getIntValue would read as
            // 512. The upper limit, 1 << 20, is the 1048576 named in the message.
            haveBlock = text.containsOnly("0123456789") && o.block > 0 && o.block <= 1 << 20;
            if (!haveBlock)
                error = "--block needs a whole number from 1 to 1048576, not \"" + text + "\"";
        }
        else if (a == "--vary-blocks")
        {
            o.varyBlocks = true;
        }
        else if (a == "--zero-blocks")
        {
            o.zeroBlocks = true;
        }
        else if (a == "--set" && hasValue)
        {
            const auto assignment = args[++i];
            // Only the id must be non-empty: "=3" is refused, while "gain=" is accepted with an
            // empty value.
            if (!assignment.containsChar('=') || assignment.upToFirstOccurrenceOf("=", false, false).isEmpty())
                error = "--set needs ID=VALUE, not \"" + assignment + "\"";
            o.sets.add(assignment);
        }
        else if (a == "--settle" && hasValue)
        {
            const auto text = args[++i].trim();
            o.settleMs = text.getIntValue();
            // containsOnly accepts an empty string, hence the separate isEmpty test. Zero is
            // allowed and means no settling; 600000 ms is ten minutes.
            if (!text.containsOnly("0123456789") || text.isEmpty() || o.settleMs > 600000)
                error = "--settle needs milliseconds from 0 to 600000, not \"" + text + "\"";
        }
        else if (a == "--names" && hasValue)
        {
            o.names.add(args[++i]);
        }
        else if (a.startsWith("--"))
        {
            error = "unknown or incomplete option " + a;
        }
        else
        {
            // Only a double dash marks an option, so an argument such as "-x" counts as one of the
            // three paths.
            positional.add(a);
        }
        // One check after the whole chain serves each branch above, so parsing stops at the first
        // bad argument and its message is not overwritten by a later one.
        if (error.isNotEmpty())
            return std::nullopt;
    }
    if (positional.size() != 3 || !haveRate || !haveBlock)
    {
        error = "render needs BUNDLE IN OUT --rate R --block B";
        return std::nullopt;
    }
    o.bundle = positional[0];
    o.input = positional[1];
    o.output = positional[2];
    return o;
}
} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: sorvane-probe info BUNDLE\n"
           "       sorvane-probe render BUNDLE IN OUT --rate R --block B [--vary-blocks] [--zero-blocks] [--set ID=VALUE ...]\n"
           "                            [--settle MS] [--names ID-PREFIX ...]\n"
           "       sorvane-probe state BUNDLE\n"
           "       sorvane-probe churn BUNDLE --cycles N\n"
           "       sorvane-probe names BUNDLE --seconds S\n"
           "       sorvane-probe editors BUNDLE            (needs a display and xdotool)\n"
           "       sorvane-probe ramp BUNDLE --rate R --blocks N,N... --ids ID,ID...\n"
           "       sorvane-probe midimap BUNDLE CHANNEL:CONTROLLER ...\n"
           "IN and OUT are WAV files (.wav) or raw little-endian float32 (mono in, interleaved out).\n";
}

//==============================================================================
int info(const juce::StringArray& args)
{
    if (args.size() != 1)
        return fail("info needs BUNDLE", exitUsage);

    int exitCode = exitOk;
    auto probe = loadOrReport(args[0], defaultRate, defaultBlock, exitCode);
    if (probe == nullptr)
        return exitCode;
    auto& plugin = probe->getInstance();

    line("name: " + plugin.getName());
    line("version: " + plugin.getPluginDescription().version);
    printBuses(plugin, true);
    printBuses(plugin, false);
    line("latency: " + juce::String(plugin.getLatencySamples()));

    const auto& params = probe->getParameters();
    line("parameters: " + juce::String((int) params.size()));
    // The instance may expose more parameters than the probe lists; the difference between the two
    // counts is printed as the wrapper's share.
    line("wrapper parameters: " + juce::String(plugin.getParameters().size() - (int) params.size()));
    for (size_t i = 0; i < params.size(); ++i)
    {
        auto& p = *params[i].parameter;
        const auto def = p.getDefaultValue();
        // Tab-separated fields: index, id, VST id, name, normalised default, and the plug-in's own
        // text for that default.
        line("parameter\t" + juce::String((int) i) + "\t" + params[i].id + "\t" + juce::String(params[i].vstId) + "\t" +
             p.getName(1024) + "\t" + formatNumber(def) + "\t" + parameterText(p, def));
    }
    return exitOk;
}

// The delay of the output behind the input, in samples: the first onset of each gives a coarse
// figure (the input is expected to start after a stretch of silence), a normalised correlation over
// a few samples around it a fine one with parabolic interpolation. Empty when either is silent.
std::optional<double> measureDelay(const float* in, const float* out, int length)
{
    const auto peakOf = [length](const float* x)
    {
        float peak = 0.0f;
        for (int i = 0; i < length; ++i)
            peak = std::max(peak, std::abs(x[i]));
        return peak;
    };
    const float peakIn = peakOf(in), peakOut = peakOf(out);
    if (peakIn < 1.0e-6f || peakOut < 1.0e-6f)
        return std::nullopt;

    const auto onset = [length](const float* x, float threshold)
    {
        for (int i = 0; i < length; ++i)
            if (std::abs(x[i]) > threshold)
                return i;
        return -1;
    };
    // A quarter of each signal's own peak serves as its threshold, so a gain change in the plug-in
    // does not shift the onset by itself. An infinite sample makes the threshold infinite, no
    // sample exceeds it, and the -1 from onset leads to an empty result.
    const int i0 = onset(in, 0.25f * peakIn), o0 = onset(out, 0.25f * peakOut);
    if (i0 < 0 || o0 < i0)
        return std::nullopt;

    constexpr int search = 16;
    const int coarse = o0 - i0;
    const int start = i0 + 256;
    // The window is cut so that the highest index read, start + window - 1 + lag, stays inside the
    // buffer even at lag coarse + search + 1, which the interpolation may ask for. With length
    // 48000, i0 1000 and o0 1100, coarse is 100, start is 1256 and 46627 samples would fit, so the
    // window is the full 8192. Below 256 samples only the coarse figure is returned.
    const int window = std::min(8192, length - start - coarse - search - 1);
    if (window < 256)
        return (double) coarse;

    const auto correlation = [&](int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int k = 0; k < window; ++k)
        {
            const double x = in[start + k], y = out[start + k + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Dividing by the energy of both stretches keeps a lag from winning just because the
        // output is louder there. The floor avoids a division by zero when a stretch is silent.
        return xy / std::sqrt(std::max(xx * yy, 1.0e-30));
    };

    int best = std::max(0, coarse - search);
    // A normalised correlation lies between -1 and 1, so -2 lets the first lag win. The strict
    // comparison then keeps the smallest lag among equals.
    double bestValue = -2.0;
    for (int lag = std::max(0, coarse - search); lag <= coarse + search; ++lag)
        if (const double c = correlation(lag); c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    // Lag 0 is the lower edge of the search and has no left neighbour within it, so it is returned
    // without interpolation.
    if (best <= 0)
        return (double) best;
    const double a = correlation(best - 1), b = bestValue, c = correlation(best + 1);
    // The peak of the parabola through the three points lies 0.5 * (a - c) / (a - 2b + c) from
    // best. With a = 0.90, b = 1.00 and c = 0.94 the denominator is -0.16 and the offset 0.125
    // samples, towards the larger neighbour. A denominator near zero means the points lie almost
    // on a line, so the whole lag stands.
    const double denominator = a - 2.0 * b + c;
    return best + (std::abs(denominator) > 1.0e-12 ? 0.5 * (a - c) / denominator : 0.0);
}

//==============================================================================
int render(const juce::StringArray& args)
{
    juce::String error;
    const auto options = parseRenderOptions(args, error);
    if (!options)
        return fail(error, exitUsage);

    juce::AudioBuffer<float> input;
    // Reading the input before loading the plug-in lets a bad input path fail without starting the
    // plug-in at all.
    error = signal_file::read(juce::File::getCurrentWorkingDirectory().getChildFile(options->input), input);
    if (error.isNotEmpty())
        return fail(error);

    int exitCode = exitOk;
    auto probe = loadOrReport(options->bundle, options->rate, options->block, exitCode);
    if (probe == nullptr)
        return exitCode;
    auto& plugin = probe->getInstance();

    // With --settle the plug-in first finishes its own start-up (a first preset load among it), as
    // it would before a user reaches for a control; the same pause follows the sets. The pause is
    // that much silence played in real time: its length in samples never depends on the machine's
    // speed, so two runs leave the plug-in's stream in the same place.
    const auto settle = [&]
    {
        juce::AudioBuffer<float> silence(juce::jmax(plugin.getTotalNumInputChannels(),
                                                    plugin.getTotalNumOutputChannels(), 1),
                                         options->block);
        juce::MidiBuffer none;
        const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
        const auto start = now();
        auto lastPump = start;
        // Rounded up to whole samples, then played in whole blocks: 250 ms at 48000 Hz is 12000
        // samples, which at a block size of 512 takes 24 blocks, or 12288 samples.
        const auto total = (juce::int64) std::ceil(options->settleMs * options->rate / 1000.0);
        for (juce::int64 played = 0; played < total; played += options->block)
        {
            // processBlock works in place, so the buffer holds the plug-in's output after each
            // call and must be silenced again.
            silence.clear();
            plugin.processBlock(silence, none);
            // Wait for the block's time; a machine too slow to keep up still pumps now and then.
            const auto due = start + 1000.0 * (double) (played + options->block) / options->rate;
            // Ahead of time, the loop pumps in 1 ms steps until the block is due. Behind time, the
            // first condition is false, and the second allows one pump once 10 ms have passed
            // since the last.
            while (now() < due || now() - lastPump >= 10.0)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
                lastPump = now();
            }
        }
    };
    if (options->settleMs > 0 && !options->sets.isEmpty())
        settle();

    for (const auto& assignment : options->sets)
    {
        const auto id = assignment.upToFirstOccurrenceOf("=", false, false);
        const auto* p = probe->findParameter(id);
        if (p == nullptr)
            return fail("no parameter with id " + id);
        // The split is at the first equals sign, so the value may contain more of them: "mode=a=b"
        // sets mode from "a=b".
        line("set: " + p->id + " = " + setFromText(*p, assignment.fromFirstOccurrenceOf("=", false, false)));
    }

    const int inChannels = plugin.getTotalNumInputChannels();
    const int outChannels = plugin.getTotalNumOutputChannels();
    // The same buffer carries input in and output out, so it needs the larger of the two channel
    // counts; mono in and stereo out take two channels.
    const int bufferChannels = juce::jmax(inChannels, outChannels, 1);
    const int length = input.getNumSamples();

    line("name: " + plugin.getName());
    line("rate: " + formatNumber(options->rate));
    line("block: " + juce::String(options->block) +
         (options->varyBlocks
              ? " (varying 1.." + juce::String(options->block) + ", seed " + juce::String(varyBlocksSeed) + ")"
              : juce::String()));
    line("input: " + juce::String(length) + " samples, " + juce::String(input.getNumChannels()) + " channels");
    line("latency: " + juce::String(plugin.getLatencySamples()));

    juce::AudioBuffer<float> block(bufferChannels, options->block);
    // At least one channel even for a plug-in without outputs, so that channel 0 can be read for
    // the delay measurement later; it then stays silent and no delay is printed.
    juce::AudioBuffer<float> output(juce::jmax(outChannels, 1), length);
    output.clear();
    juce::MidiBuffer midi;

    // Parameter changes reach the plug-in with the next block; what it then does on its message
    // thread and its own threads (loading gear) needs that thread pumped, as a host's runs beside
    // its audio. Silent blocks keep the audio side going meanwhile.
    if (options->settleMs > 0)
    {
        settle();
        line("settled: " + juce::String(options->settleMs) + " ms");
    }
    juce::Random random(varyBlocksSeed);
    int blocks = 0;

    for (int pos = 0; pos < length;)
    {
        // The range excludes its end, hence block + 1 to make the full block size possible.
        const int wanted =
            options->varyBlocks ? random.nextInt(juce::Range<int>(1, options->block + 1)) : options->block;
        // The last block is shortened to what remains: 1000 samples at a fixed size of 512 run as
        // 512 and 488.
        const int n = juce::jmin(wanted, length - pos);
        // The view borrows the memory of block and owns none, so it must not outlive it. Clearing
        // it removes the previous block's output, also from channels that receive no input below.
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), bufferChannels, n);
        view.clear();
        // When the plug-in has more inputs than the file has channels, the file's last channel
        // feeds the remaining ones, so a mono file reaches both sides of a stereo input.
        for (int ch = 0; ch < inChannels; ++ch)
            view.copyFrom(ch, 0, input, juce::jmin(ch, input.getNumChannels() - 1), pos, n);

        midi.clear();
        if (options->zeroBlocks)
        {
            // Hosts do send empty blocks (parameter flushes); one precedes every real block.
            juce::AudioBuffer<float> empty(block.getArrayOfWritePointers(), bufferChannels, 0);
            plugin.processBlock(empty, midi);
        }
        plugin.processBlock(view, midi);

        for (int ch = 0; ch < outChannels; ++ch)
            output.copyFrom(ch, pos, view, ch, 0, n);
        pos += n;
        ++blocks;

        // A host's message thread runs beside its audio: latency changes reach it this way.
        if (blocks % 64 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    // A last, longer pump lets messages still queued from the render be handled before the final
    // latency and parameter names are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

    juce::int64 nonFinite = 0;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            if (!std::isfinite(output.getSample(ch, i)))
                ++nonFinite;

    line("blocks: " + juce::String(blocks));
    line("output: " + juce::String(length) + " samples, " + juce::String(output.getNumChannels()) + " channels");
    line("non-finite: " + juce::String(nonFinite));
    line("final latency: " + juce::String(plugin.getLatencySamples()));
    for (const auto& prefix : options->names)
        for (const auto& p : probe->getParameters())
            if (p.id.startsWith(prefix))
                line("name\t" + p.id + "\t" + p.parameter->getName(1024));
    if (const auto delay = measureDelay(input.getReadPointer(0), output.getReadPointer(0), length))
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f", *delay);
        line("measured delay: " + juce::String(text));
    }

    // The output is written before the non-finite count decides the exit code, so a failed render
    // still leaves its file for inspection.
    error = signal_file::write(juce::File::getCurrentWorkingDirectory().getChildFile(options->output), output,
                               options->rate);
    if (error.isNotEmpty())
        return fail(error);
    if (nonFinite > 0)
        return fail("the output holds " + juce::String(nonFinite) + " NaN or infinite samples");
    return exitOk;
}

//==============================================================================
int state(const juce::StringArray& args)
{
    if (args.size() != 1)
        return fail("state needs BUNDLE", exitUsage);

    int exitCode = exitOk;
    auto first = loadOrReport(args[0], defaultRate, defaultBlock, exitCode);
    if (first == nullptr)
        return exitCode;
    // The second instance keeps its start-up values, so what it shows after setState can be
    // compared with what the first was given.
    auto second = loadOrReport(args[0], defaultRate, defaultBlock, exitCode);
    if (second == nullptr)
        return exitCode;

    const auto& params = first->getParameters();
    // The comparison below pairs parameters by index, so equal counts are required before the
    // second list is indexed.
    if (params.size() != second->getParameters().size())
        return fail("two instances report different parameter counts");

    // A few parameters spread over the list, each moved to the far end of its range from its default,
    // so that the chunk carries values a fresh instance does not already have.
    const auto n = params.size();
    std::vector<size_t> chosen;
    // Small lists make these indices collide or run out of range, and the test below drops those:
    // 10 parameters give 0, 1, 2, 5 and 9, while 4 give 0, 1, 2 and 3. With none, n - 1 wraps to
    // the largest size_t and is dropped too.
    for (auto i : {(size_t) 0, (size_t) 1, (size_t) 2, n / 2, n - 1})
        if (i < n && std::find(chosen.begin(), chosen.end(), i) == chosen.end())
            chosen.push_back(i);
    for (auto i : chosen)
    {
        auto& p = *params[i].parameter;
        // The value moves by at least half the range: a default of 0.25 goes to 1, and one of 0.5
        // or 0.75 goes to 0.
        const float value = p.getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        p.setValue(value);
        line("set: " + params[i].id + " = " + parameterText(p, value));
    }

    const auto chunk = first->getState();
    second->setState(chunk);
    const auto again = second->getState();

    int failures = 0;
    for (size_t i = 0; i < n; ++i)
    {
        auto& a = *params[i].parameter;
        auto& b = *second->getParameters()[i].parameter;
        const auto textA = parameterText(a, a.getValue());
        const auto textB = parameterText(b, b.getValue());
        // Comparing the displayed text rather than the raw floats tolerates rounding too small for
        // the plug-in to show. All parameters are compared, not only the ones that were moved.
        if (textA != textB)
        {
            line("parameter differs: " + params[i].id + " \"" + textA + "\" -> \"" + textB + "\"");
            ++failures;
        }
    }

    if (chunk == again)
    {
        line("state: identical (" + juce::String((juce::int64) chunk.getSize()) + " bytes)");
    }
    else
    {
        // Only the common length is scanned. If one chunk is the start of the other, the reported
        // position is the shorter size: 100 bytes against 120 gives byte 100.
        size_t at = 0;
        const auto common = juce::jmin(chunk.getSize(), again.getSize());
        while (at < common && chunk[at] == again[at])
            ++at;
        line("state: different (" + juce::String((juce::int64) chunk.getSize()) + " bytes -> " +
             juce::String((juce::int64) again.getSize()) + " bytes, first difference at byte " +
             juce::String((juce::int64) at) + ")");
        ++failures;
    }
    return failures == 0 ? exitOk : exitFailed;
}
} // namespace probe_commands
