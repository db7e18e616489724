#pragma once

#include <juce_core/juce_core.h>

// The probe's subcommands. Each takes the arguments after its own name, prints line-based text on
// standard output (errors on standard error) and returns the process exit code: 0 when everything
// held, 1 when the plug-in failed a check or could not be loaded, 2 for a usage error.
namespace probe_commands
{
int info(const juce::StringArray& args);
int render(const juce::StringArray& args);
int state(const juce::StringArray& args);
int churn(const juce::StringArray& args);
int names(const juce::StringArray& args);
int editors(const juce::StringArray& args);
int ramp(const juce::StringArray& args);
int midimap(const juce::StringArray& args);

void printUsage(std::ostream& out);
} // namespace probe_commands
