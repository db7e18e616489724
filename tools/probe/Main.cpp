/*
 * Runs one probe command from the command line. The first argument picks the command, the
 * remaining ones go to it unchanged, and its result becomes the exit code. JUCE is initialised
 * only after the help check, so printing the usage needs no message thread.
 */
#include "ProbeCommands.h"

#include <iostream>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        // Asked-for help goes to stdout with code 0; a call without arguments is an error, on
        // stderr with code 2.
        probe_commands::printUsage(args.isEmpty() ? std::cerr : std::cout);
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    args.remove(0);

    // This thread is the message thread for the plug-in; no display is needed while no editor opens.
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Stays 2 when no command matches, the same code as for missing arguments.
    int result = 2;
    if (command == "info")
        result = probe_commands::info(args);
    else if (command == "render")
        result = probe_commands::render(args);
    else if (command == "state")
        result = probe_commands::state(args);
    else if (command == "churn")
        result = probe_commands::churn(args);
    else if (command == "names")
        result = probe_commands::names(args);
    else if (command == "editors")
        result = probe_commands::editors(args);
    else if (command == "ramp")
        result = probe_commands::ramp(args);
    else if (command == "midimap")
        result = probe_commands::midimap(args);
    else
    {
        std::cerr << "error: unknown command " << command << "\n";
        probe_commands::printUsage(std::cerr);
    }
    std::cout.flush();
    return result;
}
