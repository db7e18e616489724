#pragma once

#include <juce_core/juce_core.h>

namespace halvek::ort
{
// The ONNX Runtime API table version the system is written against.
inline constexpr int requiredApiVersion = 15;

// Asks the runtime for the table once per process and installs it for the C++ header classes.
// Every processor constructor calls it; only the first call does the work. Returns whether the
// table is available; when not, every model load fails with a readable error.
bool initialiseApi();

bool isApiAvailable();

// The text model loads report when the runtime lacks the required table.
juce::String unavailableApiMessage();

// Lets tests see how model loads behave on a runtime without the required table.
void setApiAvailableForTesting(bool isAvailable);
} // namespace halvek::ort
