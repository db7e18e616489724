#include "modules/NamModule.h"
#include "modules/nam/NamEngine.h"
#include "support/TestSupport.h"

#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Counts heap allocations made by the current thread while counting is on. Interposing malloc
// catches Eigen's own aligned allocations as well as operator new.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace
{
thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;
} // namespace

extern "C" void* malloc(size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    return __libc_realloc(p, size);
}

TEST(NamRealtime, ProcessNeverAllocatesForAnyBlockSize)
{
    const std::string dir = std::string(SORVANE_SHARED_FIXTURES_DIR) + "/nam/";
    std::vector<float> in(5000), out(5000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * static_cast<float>((i * 7919) % 200) / 100.0f - 0.3f;

    // The hook itself must see allocations, or a zero below proves nothing.
    countingAllocations = true;
    delete new std::vector<float>(10);
    countingAllocations = false;
    ASSERT_GT(allocationCount, 0);

    for (const char* name :
         {"wavenet", "lstm", "wavenet_condition_dsp", "wavenet_a2_max", "slimmable_wavenet", "slimmable_container"})
        for (const bool fast : {true, false})
        {
            NamEngine engine;
            NamEngine::LoadSettings settings;
            settings.fastMath = fast;
            ASSERT_TRUE(engine.load(dir + name + ".nam", settings));
            engine.setMaxBlockSize(64);

            allocationCount = 0;
            countingAllocations = true;
            for (const int n : {64, 1, 37, 4096, 64})
                engine.process(in.data(), out.data(), n);
            countingAllocations = false;
            EXPECT_EQ(allocationCount, 0) << name << (fast ? " fast" : " exact");
        }
}

TEST(NamRealtime, ThePlayerNeverAllocatesOnTheAudioPathOnceItHasStarted)
{
    const std::string dir = std::string(SORVANE_SHARED_FIXTURES_DIR) + "/nam/";
    struct Case
    {
        double captureRate, hostRate;
    };
    // Same rate, whole ratio, and a ratio whose surplus stays queued.
    for (const Case c : {Case{48000.0, 48000.0}, Case{48000.0, 96000.0}, Case{44100.0, 96000.0}})
    {
        std::ifstream in(dir + "wavenet.nam");
        auto j = nlohmann::json::parse(in);
        j["sample_rate"] = c.captureRate;
        const auto file = sorvane::test::makeScratchFolder("namrt").getChildFile("rt.nam");
        file.replaceWithText(j.dump());
        halvek::NamModule module("nam:rt", "rt", file);
        module.prepare(512, c.hostRate);
        ASSERT_TRUE(module.isReady());

        std::vector<float> l(512, 0.1f), r(512, 0.1f);
        float* channels[2] = {l.data(), r.data()};
        allocationCount = 0;
        countingAllocations = true;
        for (int b = 0; b < 50; ++b)
            module.process(channels, 2, 512);
        countingAllocations = false;
        EXPECT_EQ(allocationCount, 0) << c.captureRate << " at " << c.hostRate;
        file.deleteFile();
    }
}
