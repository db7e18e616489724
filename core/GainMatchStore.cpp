#include "core/GainMatchStore.h"

#include "storage/AtomicFileWriter.h"
#include "storage/JsonWriter.h"
#include "storage/CrossProcessHold.h"
#include "storage/DamagedFiles.h"
#include "storage/Folders.h"
#include "storage/SafeJsonReader.h"
#include "storage/SaveFailures.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

juce::String gainMatchKey(const juce::String& moduleId, double sampleRate)
{
    // Rounded half up first, so 96000.2 Hz shares the 96 kHz key; no rate (0) has none either.
    const auto rounded = (juce::int64) (sampleRate + 0.5);
    if (rounded == 96000 || rounded <= 0)
        return moduleId;
    return moduleId + "@" + juce::String(rounded);
}

GainMatchStore& GainMatchStore::instance()
{
    static GainMatchStore store(halvek::folders::gainMatchFile());
    return store;
}

GainMatchStore::GainMatchStore(juce::File storeFile)
    : file(std::move(storeFile)), processLock(halvek::lockNameBeside(file))
{
    load();
}

bool GainMatchStore::readFile(std::map<juce::String, float>& into, bool& migrate)
{
    migrate = false;
    knownFile.reset();
    // Taken before the read: a write that lands after it is seen as a change next time.
    const auto stamp = halvek::FileStamp::of(file);
    if (!file.exists())
        return false;

    // Read as nlohmann-json values: the table grows with every gear and rate measured.
    std::string text;
    nlohmann::json root;
    auto parsed = halvek::SafeJsonReader::readFile(file, text);
    if (parsed.wasOk())
        parsed = halvek::SafeJsonReader::parse(std::string_view(text), root);
    if (parsed.wasOk() && !root.is_object())
        parsed = juce::Result::fail("not a JSON object");
    if (parsed.failed())
    {
        // The measurements the file held are the user's: it is kept aside before the next save
        // writes a fresh table, and while it cannot be, nothing is written over it.
        damagedInPlace = halvek::setAsideDamagedFile(file, parsed.getErrorMessage() + "; gear is measured again",
                                                     true) == juce::File();
        return false;
    }
    damagedInPlace = false;
    knownFile = stamp;

    // Any number counts as a format; one beyond every format there is reads as the current one.
    double formatNumber = 0.0;
    const auto stated = root.find("__format");
    const int format =
        stated != root.end() && halvek::SafeJsonReader::jsonToNumber(*stated, formatNumber) && formatNumber >= 2.0 ? 2 : 1;
    for (auto member = root.cbegin(); member != root.cend(); ++member)
    {
        const auto& key = member.key();
        const auto& value = member.value();
        if (key == "__format")
            continue;
        const auto name = juce::String::fromUTF8(key.data(), (int) key.size());
        // Older files held per-rate entries measured another way: those are measured again.
        if (format < 2 && name.containsChar('@'))
            continue;
        // A measurement never leaves this range; anything else was not written here and is measured again.
        float dB = 0.0f;
        // The members come sorted by their bytes, which is the table's order too: each goes in at
        // the end without a search (hundreds of thousands of keys took a second of string compares).
        if (halvek::SafeJsonReader::jsonFloatIn(value, minMakeUpDb, maxMakeUpDb, dB))
            into.insert_or_assign(into.end(), name, dB);
    }
    migrate = format < 2;
    return true;
}

void GainMatchStore::load()
{
    const halvek::CrossProcessHold otherProcesses(processLock);
    const juce::ScopedLock sl(lock);
    table.clear();
    bool migrate = false;
    if (readFile(table, migrate) && migrate)
        save();
}

void GainMatchStore::save()
{
    const juce::ScopedLock sl(lock);
    // Written entry by entry as JUCE writes an object on one line: a juce::DynamicObject looks every
    // new member up among all before it, and each name would join JUCE's process-wide pool of
    // identifiers, so a table of many gear took seconds to save.
    std::string out = "{\"__format\": 2";
    out.reserve(table.size() * 32 + 32);
    for (const auto& [key, dB] : table)
    {
        out += ", ";
        halvek::appendJsonString(out, key);
        out += ": ";
        out += juce::JSON::toString(juce::var((double) dB), true, 15).toStdString();
    }
    out += "}";
    const auto text = juce::String::fromUTF8(out.data(), (int) out.size());
    // A measurement that is not kept is only taken again; the file keeps the ones it had.
    const auto written = halvek::AtomicFileWriter::writeText(file, text);
    halvek::SaveFailures::note(halvek::SaveFailures::Kind::gainMatch, written);
    // Every writer of this file holds the process lock, as this one does now.
    if (written.wasOk())
        knownFile = halvek::FileStamp::of(file);
    else
        knownFile.reset();
}

bool GainMatchStore::lookupDb(const juce::String& key, float& dbOut) const
{
    const juce::ScopedLock sl(lock);
    const auto it = table.find(key);
    if (it == table.end())
        return false;
    dbOut = it->second;
    return true;
}

float GainMatchStore::linearGain(const juce::String& key) const
{
    float dB = 0.0f;
    return lookupDb(key, dB) ? std::pow(10.0f, dB / 20.0f) : 1.0f;
}

bool GainMatchStore::contains(const juce::String& key) const
{
    const juce::ScopedLock sl(lock);
    return table.count(key) > 0;
}

void GainMatchStore::setDb(const juce::String& key, float dB)
{
    // Waiting for another process must not hold up this one's readers: the lock of the table is
    // taken only after.
    const juce::ScopedLock writers(writerLock);
    const halvek::CrossProcessHold otherProcesses(processLock);
    std::map<juce::String, float> onDisk;
    bool migrate = false;
    if (const auto stamp = halvek::FileStamp::of(file); !(stamp.exists && knownFile == stamp))
        readFile(onDisk, migrate);
    const juce::ScopedLock sl(lock);
    // Both are sorted alike: each entry is looked for just after the one before.
    auto next = table.begin();
    for (const auto& [name, value] : onDisk)
        next = std::next(table.emplace_hint(next, name, value));
    table[key] = dB;
    if (!damagedInPlace)
        save();
}

int gainMatchSettleSamples(double sampleRate)
{
    // A fresh neural instance fades from dry to wet over 30 ms of its first audio; one sample more
    // than that covers the rounding of its own length.
    return (int) std::ceil(sampleRate * 0.03) + 1;
}

float measureGainMatchDb(EffectModule& module, int blockSize, double sampleRate, int settleSamples)
{
    const int n = juce::jmax(64, blockSize);
    std::vector<float> left((size_t) n), right((size_t) n);
    float* channels[2] = { left.data(), right.data() };

    constexpr double freqs[6] = { 110.0, 220.0, 440.0, 880.0, 1760.0, 3520.0 };
    constexpr double amplitude = 0.072684094; // six of these sum to an RMS of -18 dBFS
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    double phases[6] = {};

    double sum = 0.0;
    long long count = 0;
    const int settleBlocks = settleSamples > 0 ? (settleSamples + n - 1) / n : 0;
    for (int b = 0; b < settleBlocks + 16; ++b)
    {
        const int block = b - settleBlocks; // negative while the module settles; nothing is measured

        for (int i = 0; i < n; ++i)
        {
            double s = 0.0;
            for (int k = 0; k < 6; ++k)
            {
                s += amplitude * std::sin(phases[k]);
                phases[k] += twoPi * freqs[k] / sampleRate;
                if (phases[k] > twoPi)
                    phases[k] -= twoPi;
            }
            left[(size_t) i] = right[(size_t) i] = (float) s;
        }
        module.process(channels, 2, n);
        if (block >= 8)
        {
            for (int i = 0; i < n; ++i)
                sum += (double) left[(size_t) i] * (double) left[(size_t) i];
            count += n;
        }
    }

    // Gear that answers the probe with values that are no numbers has no level to match: it keeps
    // unity gain. A make-up gain that is no number would spoil all the slot plays, even once the gear
    // behaves again.
    if (std::isnan(sum))
        return 0.0f;
    const double rms = count > 0 ? std::sqrt(sum / (double) count) : 1e-9;
    const double dB = 20.0 * std::log10(std::max(rms, 1e-9));
    return (float) juce::jlimit((double) GainMatchStore::minMakeUpDb, (double) GainMatchStore::maxMakeUpDb, -dB - 18.0);
}
