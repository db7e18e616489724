// A host asking the built plug-in's edit controller which parameter a MIDI controller drives, to
// learn MIDI. Hosts ask outside the controller table as well (Steinberg's validator asks for
// controller number kCountCtrlNumber): such a question has no parameter for an answer, and answering
// it must not read past the table.

#include "ProbeRunner.h"

#include <gtest/gtest.h>

namespace
{
using sorvane::test::probe::bundle;
using sorvane::test::probe::runProbe;
using ProbeMidiMappingTest = sorvane::test::probe::ProbeTest;
} // namespace

TEST_F(ProbeMidiMappingTest, EachControllerInTheTableNamesItsParameterAndNoneOutsideIt)
{
    struct Case
    {
        const char* query; // CHANNEL:CONTROLLER
        const char* name;  // the parameter the host lists for the answer, or nullptr for none
    };
    const Case cases[] = {
        {"0:0", "MIDI CC 0|0"},       // the table's first entry
        {"0:7", "MIDI CC 0|7"},       // volume
        {"15:129", "MIDI CC 15|129"}, // the table's last entry
        {"0:130", nullptr},           // kCountCtrlNumber, as Steinberg's validator asks
        {"15:130", nullptr},          // past the table's very end
        {"16:0", nullptr},            // a channel past the sixteen
        {"-1:0", nullptr},            // numbers below the table
        {"0:-1", nullptr},
    };

    juce::StringArray args{"midimap", bundle.getFullPathName()};
    for (const auto& c : cases)
        args.add(c.query);
    const auto run = runProbe(args);
    ASSERT_EQ(run.exitCode, 0) << run.text();

    for (const auto& c : cases)
    {
        const auto answer = run.value(c.query);
        if (c.name == nullptr)
            EXPECT_EQ(answer.toStdString(), "none") << c.query;
        else
            EXPECT_TRUE(answer.endsWith(juce::String(" ") + c.name)) << c.query << " answered " << answer;
    }
}
