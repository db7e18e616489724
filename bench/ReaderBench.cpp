// What reading each kind of file the program reads costs at its size limit, in the worst shape a file
// of that kind can take there: many keys, many values, one long token, values that are no number.
// Target: each well under a second (a reader that is not linear takes minutes at these sizes).
//   build/bin/sorvane_bench_ReaderBench
#include "BenchSupport.h"
#include "core/GainMatchStore.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/IrFileReader.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/nam/NamModelLoader.h"
#include "storage/AppSettings.h"
#include "storage/FileBytes.h"
#include "storage/SafeJsonReader.h"
#include "storage/SafeXmlReader.h"
#include "storage/SkinImageReader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace
{
juce::File benchFolder()
{
    static const juce::File folder = []
    {
        const auto f = juce::File::createTempFile("sorvane-reader-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Written once per name, at the size the shape reaches under `limit`.
juce::File fixture(const juce::String& name, const std::function<std::string(size_t)>& make, size_t limit)
{
    const auto file = benchFolder().getChildFile(name);
    if (!file.existsAsFile())
    {
        const auto text = make(limit);
        file.replaceWithData(text.data(), text.size());
    }
    return file;
}

// Entries of `entry(i)` until the next would pass the limit.
std::string repeated(const std::string& head, const std::function<std::string(size_t)>& entry, const std::string& tail,
                     size_t limit)
{
    std::string text = head;
    for (size_t i = 0;; ++i)
    {
        auto next = entry(i);
        if (text.size() + next.size() + tail.size() > limit)
            break;
        text += next;
    }
    return text + tail;
}

std::string manyKeys(size_t limit)
{
    return repeated("{\"__format\":2", [](size_t i) { return ",\"k" + std::to_string(i) + "\":1"; }, "}", limit);
}

std::string longToken(size_t limit)
{
    return "{\"a\": \"" + std::string(limit - 8, 'x');
}

std::string manyValues(size_t limit)
{
    return repeated("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>",
                    [](size_t i) { return "<VALUE name=\"v" + std::to_string(i) + "\" val=\"1\"/>"; },
                    "</PROPERTIES>", limit);
}

std::string manyParams(size_t limit)
{
    return repeated("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters>",
                    [](size_t i) { return "<PARAM id=\"junk" + std::to_string(i) + "\" value=\"abc\"/>"; },
                    "</Parameters>", limit);
}

std::string manyGear(size_t limit)
{
    return repeated("{\"version\": 1, \"modules\": [",
                    [](size_t i)
                    {
                        return std::string(i == 0 ? "" : ", ") + "{\"index\": " + std::to_string(i + 1) +
                               ", \"id\": \"g" + std::to_string(i) + "\", \"name\": \"G\", \"type\": \"amp\"}";
                    },
                    "]}", limit);
}

constexpr auto jsonLimit = (size_t) halvek::SafeJsonReader::maxFileBytes;
constexpr auto xmlLimit = (size_t) halvek::SafeXmlReader::maxDocumentBytes;
constexpr auto namLimit = (size_t) halvek::nam::ModelLoader::maxFileBytes;

void settingsManyValues(benchmark::State& state)
{
    const auto file = fixture("Sorvane.settings", manyValues, xmlLimit);
    for (auto _ : state)
    {
        juce::StringPairArray values(false);
        juce::String problem;
        benchmark::DoNotOptimize(AppSettings::readSettingsFile(file, values, problem));
    }
}

void xmlManyElements(benchmark::State& state)
{
    const auto file = fixture("library.xml", manyParams, xmlLimit);
    for (auto _ : state)
        benchmark::DoNotOptimize(halvek::SafeXmlReader::parseFile(file));
}

void jsonManyKeys(benchmark::State& state)
{
    const auto file = fixture("many-keys.json", manyKeys, jsonLimit);
    for (auto _ : state)
    {
        juce::var v;
        benchmark::DoNotOptimize(halvek::SafeJsonReader::parseFile(file, v));
    }
}

void jsonLongToken(benchmark::State& state)
{
    const auto file = fixture("long-token.json", longToken, jsonLimit);
    for (auto _ : state)
    {
        juce::var v;
        benchmark::DoNotOptimize(halvek::SafeJsonReader::parseFile(file, v));
    }
}

// The table read at an instance's start alone.
void gainMatchReadManyKeys(benchmark::State& state)
{
    const auto file = fixture("gainmatch-many-keys.json", manyKeys, jsonLimit);
    for (auto _ : state)
    {
        GainMatchStore store(file);
        benchmark::DoNotOptimize(store.contains("k1"));
    }
}

void gainMatchManyKeys(benchmark::State& state)
{
    const auto source = fixture("gainmatch-many-keys.json", manyKeys, jsonLimit);
    const auto file = benchFolder().getChildFile("gainmatch.json");
    for (auto _ : state)
    {
        state.PauseTiming();
        source.copyFileTo(file);
        state.ResumeTiming();
        // Read at start, then one more gear measured: read again and the whole table saved.
        GainMatchStore store(file);
        store.setDb("measured", -1.0f);
        benchmark::DoNotOptimize(store.contains("k1"));
    }
}

void namLongToken(benchmark::State& state)
{
    const auto file = fixture("long-token.nam", longToken, namLimit);
    for (auto _ : state)
    {
        try
        {
            halvek::nam::ModelLoader::loadFile(file.getFullPathName().toStdString(), {});
        }
        catch (const std::exception& e)
        {
            benchmark::DoNotOptimize(e.what());
        }
    }
}

void namManyKeys(benchmark::State& state)
{
    const auto file = fixture("many-keys.nam", manyKeys, namLimit);
    for (auto _ : state)
    {
        try
        {
            halvek::nam::ModelLoader::loadFile(file.getFullPathName().toStdString(), {});
        }
        catch (const std::exception& e)
        {
            benchmark::DoNotOptimize(e.what());
        }
    }
}

// A capture that reads up to its last byte: a small config and a list of weights that fills the
// limit, of the given numbers (refused at the end, as their count is not the config's).
std::string captureWithWeights(size_t limit, const std::function<std::string(size_t)>& weight)
{
    return repeated(R"({"version":"0.5.0","architecture":"LSTM","config":{"num_layers":1,"input_size":1,)"
                    R"("hidden_size":2},"sample_rate":48000,"weights":[0)",
                    [&weight](size_t i) { return "," + weight(i); }, "]}", limit);
}

void loadCapture(benchmark::State& state, const juce::File& file)
{
    halvek::nam::LoadOptions options;
    options.prewarm = false;
    for (auto _ : state)
    {
        try
        {
            benchmark::DoNotOptimize(halvek::nam::ModelLoader::loadFile(file.getFullPathName().toStdString(), options));
        }
        catch (const std::exception& e)
        {
            benchmark::DoNotOptimize(e.what());
        }
    }
}

// The most numbers: one digit each.
void namManyWeights(benchmark::State& state)
{
    loadCapture(state, fixture(
                           "many-weights.nam",
                           [](size_t limit)
                           { return captureWithWeights(limit, [](size_t i) { return std::to_string(i % 10); }); },
                           namLimit));
}

// Numbers as a training script writes them, twenty characters each.
void namLongWeights(benchmark::State& state)
{
    loadCapture(state, fixture(
                           "long-weights.nam",
                           [](size_t limit)
                           {
                               return captureWithWeights(limit,
                                                         [](size_t i)
                                                         {
                                                             char text[32];
                                                             std::snprintf(text, sizeof(text), "%.17g",
                                                                           -0.5 + (double) (i % 9973) / 9973.0);
                                                             return std::string(text);
                                                         });
                           },
                           namLimit));
}

// Values that are no number among the weights: every one a value of its own.
void namNonNumberWeights(benchmark::State& state)
{
    loadCapture(state,
                fixture(
                    "null-weights.nam",
                    [](size_t limit) { return captureWithWeights(limit, [](size_t) { return "null"; }); }, namLimit));
}

// A capture that plays, with millions of names no reader asks for beside its own.
void namManyKeysInACapture(benchmark::State& state)
{
    loadCapture(state, fixture(
                           "many-keys-capture.nam",
                           [](size_t limit)
                           {
                               juce::MemoryBlock capture;
                               juce::File(SORVANE_TEST_FIXTURES_DIR "/nam/lstm.nam").loadFileAsData(capture);
                               const std::string text(static_cast<const char*>(capture.getData()), capture.getSize());
                               const auto open = text.find('{');
                               const auto rest = text.substr(open + 1);
                               return repeated(
                                          "{\"notes\":{\"n\":0",
                                          [](size_t i) { return ",\"k" + std::to_string(i) + "\":1"; }, "},",
                                          limit - rest.size()) +
                                      rest;
                           },
                           namLimit));
}

void impulseResponseAtLimit(benchmark::State& state)
{
    const auto file = fixture(
        "ir-4ch-768k.wav",
        [](size_t limit)
        {
            // The largest response the reader takes whole: a float WAV of four channels at the highest
            // rate, as many frames as the file limit and the frame limit allow (5.5 s), of noise.
            constexpr juce::uint16 channels = 4;
            constexpr juce::uint32 rate = 768000;
            const auto frames = (juce::uint32) std::min<juce::int64>(halvek::IrFileReader::maxFrames,
                                                                     (juce::int64) ((limit - 44) / (4 * channels)));
            std::string wav = "RIFF____WAVEfmt ";
            const auto put32 = [&wav](juce::uint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
            const auto put16 = [&wav](juce::uint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
            put32(16);
            put16(3);
            put16(channels);
            put32(rate);
            put32(rate * 4 * channels);
            put16((juce::uint16) (4 * channels));
            put16(32);
            wav += "data";
            put32(frames * 4 * channels);
            juce::Random random(7);
            for (size_t i = 0; i < (size_t) frames * channels; ++i)
            {
                const auto sample = (random.nextFloat() - 0.5f) * 0.5f;
                wav.append(reinterpret_cast<const char*>(&sample), 4);
            }
            const auto riff = (juce::uint32) (wav.size() - 8);
            std::memcpy(&wav[4], &riff, 4);
            return wav;
        },
        (size_t) halvek::IrFileReader::maxFileBytes);
    for (auto _ : state)
    {
        halvek::IrFileReader::Response response;
        const auto result = halvek::IrFileReader::read(file, 2, response);
        if (result.failed() || response.samples.getNumSamples() == 0)
            state.SkipWithError(result.getErrorMessage().toRawUTF8());
        benchmark::DoNotOptimize(response.samples.getReadPointer(0));
    }
}

void skinPictureDeclaringHugeSize(benchmark::State& state)
{
    const auto file = fixture(
        "huge.png",
        [](size_t limit)
        {
            std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\x00\x0f\x42\x40\x00\x0f\x42\x40\x08\x06\0\0\0", 29);
            png.resize(limit, '\0');
            return png;
        },
        (size_t) halvek::SkinImageReader::maxFileBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(halvek::SkinImageReader::load(file));
}

void stateChunkManyParams(benchmark::State& state)
{
    // In the host's own chunk format, as JUCE's wrapper hands it over.
    const auto text = manyParams(xmlLimit - 16);
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
    const juce::ScopedJuceInitialiser_GUI gui;
    SorvaneAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation(chunk.getData(), (int) chunk.getSize());
}

// Every piece of gear a store lists, as installed gear.
std::vector<ModuleIndexRegistry::InstalledModule> everyEntryOf(const juce::File& store)
{
    std::vector<ModuleIndexRegistry::InstalledModule> installed;
    ModuleIndexRegistry reader(store);
    reader.sync({});
    for (const auto& e : reader.getEntries())
        installed.push_back({e.id, e.name, e.typeName});
    return installed;
}

// A gear index store as large as its reader takes, every piece of gear installed: a sync reads it,
// carries over what the last one found installed, marks what is installed now and writes it.
void moduleIndexManyEntries(benchmark::State& state)
{
    const auto source = fixture("module_registry-many.json", manyGear, jsonLimit);
    const auto file = benchFolder().getChildFile("module_registry.json");
    const auto installed = everyEntryOf(source);
    for (auto _ : state)
    {
        state.PauseTiming();
        source.copyFileTo(file);
        state.ResumeTiming();
        // A start: the store read at its limit, then written with what is installed.
        ModuleIndexRegistry registry(file);
        registry.sync(installed);
        benchmark::DoNotOptimize(registry.isPresent((int) installed.size()));
    }
    state.counters["entries"] = (double) installed.size();
}

// The same store synced again in the same process (gear installed while it runs).
void moduleIndexSyncAgain(benchmark::State& state)
{
    const auto source = fixture("module_registry-many.json", manyGear, jsonLimit);
    const auto file = benchFolder().getChildFile("module_registry.json");
    const auto installed = everyEntryOf(source);
    source.copyFileTo(file);
    ModuleIndexRegistry registry(file);
    registry.sync(installed);
    for (auto _ : state)
    {
        registry.sync(installed);
        benchmark::DoNotOptimize(registry.isPresent((int) installed.size()));
    }
}

void fifoInPlaceOfAFile(benchmark::State& state)
{
    const auto fifo = benchFolder().getChildFile("fifo.json");
    if (!fifo.exists())
        ::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600);
    for (auto _ : state)
    {
        juce::var v;
        benchmark::DoNotOptimize(halvek::SafeJsonReader::parseFile(fifo, v));
    }
}
} // namespace

BENCHMARK(settingsManyValues)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(xmlManyElements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(jsonManyKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(jsonLongToken)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(gainMatchReadManyKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(gainMatchManyKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(namLongToken)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(namManyKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(namManyWeights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(namLongWeights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(namNonNumberWeights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(namManyKeysInACapture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(impulseResponseAtLimit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(skinPictureDeclaringHugeSize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(stateChunkManyParams)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(moduleIndexManyEntries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(moduleIndexSyncAgain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(fifoInPlaceOfAFile)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return sorvane::bench::runWithPrivateDataRoot(argc, argv);
}
