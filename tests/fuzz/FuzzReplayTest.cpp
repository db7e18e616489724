#include "fuzz/FuzzTarget.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Every committed input of fuzz/corpus/TARGET runs through its fuzz target: each once crashed,
// hung, overflowed or exhausted one of the readers. The sanitizer builds see a fault return the way
// the fuzzers saw it; the plain build still fails on a crash or a hang (ctest's time limit).
namespace
{
juce::File corpusFolder()
{
    return juce::File(SORVANE_FUZZ_CORPUS_DIR);
}

std::vector<std::string> targetNames()
{
    std::vector<std::string> names;
    for (const auto& t : sorvane::fuzz::targets())
        names.emplace_back(t.name);
    return names;
}

class FuzzReplay : public testing::TestWithParam<std::string>
{
protected:
    void TearDown() override { sorvane::fuzz::teardown(); }
};
} // namespace

TEST_P(FuzzReplay, RegressionInputsRunThrough)
{
    const auto& targets = sorvane::fuzz::targets();
    const auto target =
        std::find_if(targets.begin(), targets.end(), [](const auto& t) { return t.name == GetParam(); });
    ASSERT_NE(target, targets.end());

    auto inputs = corpusFolder().getChildFile(GetParam()).findChildFiles(juce::File::findFiles, false);
    inputs.sort();
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(input.loadFileAsData(bytes));
        target->run(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(targetNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FuzzCorpus, EveryFolderBelongsToATarget)
{
    const auto names = targetNames();
    for (const auto& folder : corpusFolder().findChildFiles(juce::File::findDirectories, false))
        EXPECT_NE(std::find(names.begin(), names.end(), folder.getFileName().toStdString()), names.end())
            << folder.getFileName();
}
