/*
 * Checks that processing audio allocates nothing once set-up is done, first for the bare engine
 * and then for the module at several pairs of sample rates. Each test loads and prepares before it
 * starts the allocation counter and stops the counter straight after the process calls, so set-up
 * costs are left out. Both skip where allocations cannot be counted.
 */
#include "modules/NamModule.h"
#include "modules/nam/NamEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSupport.h"

#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

TEST(NamRealtime, ProcessNeverAllocatesForAnyBlockSize)
{
    const std::string dir = std::string(SORVANE_TEST_FIXTURES_DIR) + "/nam/";
    std::vector<float> in(5000), out(5000);
    // A repeatable test signal without a random generator: the remainder runs from 0 to 199, so
    // samples lie between -0.3 and 0.297. Index 1 gives 7919 % 200 = 119, hence 0.057.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * static_cast<float>((i * 7919) % 200) / 100.0f - 0.3f;

    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    // The hook itself must see allocations, or a zero below proves nothing.
    sorvane::test::startCountingAllocations();
    delete new std::vector<float>(10);
    ASSERT_GT(sorvane::test::stopCountingAllocations(), 0);

    for (const char* name :
         {"wavenet", "lstm", "wavenet_condition_dsp", "wavenet_a2_max", "slimmable_wavenet", "slimmable_container"})
        for (const bool fast : {true, false})
        {
            NamEngine engine;
            NamEngine::LoadSettings settings;
            settings.fastMath = fast;
            ASSERT_TRUE(engine.load(dir + name + ".nam", settings));
            engine.setMaxBlockSize(64);

            sorvane::test::startCountingAllocations();
            // 4096 is 64 times the maximum set above, and the last 64 checks that an oversized
            // block leaves nothing to allocate afterwards.
            for (const int n : {64, 1, 37, 4096, 64})
                engine.process(in.data(), out.data(), n);
            EXPECT_EQ(sorvane::test::stopCountingAllocations(), 0) << name << (fast ? " fast" : " exact");
        }
}

TEST(NamRealtime, ThePlayerNeverAllocatesOnTheAudioPathOnceItHasStarted)
{
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    const std::string dir = std::string(SORVANE_TEST_FIXTURES_DIR) + "/nam/";
    struct Case
    {
        double captureRate, hostRate;
    };
    // Same rate, whole ratio, and a ratio whose surplus stays queued.
    for (const Case c : {Case{48000.0, 48000.0}, Case{48000.0, 96000.0}, Case{44100.0, 96000.0}})
    {
        std::ifstream in(dir + "wavenet.nam");
        auto j = nlohmann::json::parse(in);
        // Only the declared rate changes; the network stays the same, so the cases differ in rate
        // conversion alone. At 44100 against 96000, 512 host frames correspond to 235.2 capture
        // frames, which is never a whole block.
        j["sample_rate"] = c.captureRate;
        const auto file = sorvane::test::makeScratchFolder("namrt").getChildFile("rt.nam");
        file.replaceWithText(j.dump());
        halvek::NamModule module("nam:rt", "rt", file);
        module.prepare(512, c.hostRate);
        ASSERT_TRUE(module.isReady());

        std::vector<float> l(512, 0.1f), r(512, 0.1f);
        float* channels[2] = {l.data(), r.data()};
        sorvane::test::startCountingAllocations();
        for (int b = 0; b < 50; ++b)
            module.process(channels, 2, 512);
        EXPECT_EQ(sorvane::test::stopCountingAllocations(), 0) << c.captureRate << " at " << c.hostRate;
        file.deleteFile();
    }
}
