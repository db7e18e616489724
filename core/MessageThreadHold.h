#pragma once

#include <juce_events/juce_events.h>

// Keeps the message thread parked between two messages while an object that JUCE gives a timer of
// its own is built off that thread.
//
// Some JUCE objects start their timer before they are whole (the parameter tree starts its flush
// timer first, then adds its parameters). A host without a run loop of its own builds the plug-in
// on its thread while the plug-in's message thread already runs, and a tick that fell in between
// would walk the half-built object. Made on the message thread, or without one, this holds nothing.
// A message thread that does not dispatch within `giveUpMs` is not waited for any longer: it runs no
// timer either.
class MessageThreadHold
{
public:
    explicit MessageThreadHold(int giveUpMs);
    ~MessageThreadHold();

    // Lets the message thread go on (also done by the destructor).
    void release();

private:
    juce::MessageManager::Lock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadHold)
};
