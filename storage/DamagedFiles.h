#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// Keeps a damaged file of the user's that the system is about to start over from beside it, as
// NAME.bad-YYYYMMDDTHHMMSSZ (UTC; "-N" added when that name is taken), and says so on standard
// error with the reason. A moved file is gone from its place, so nothing reads it again; a copied
// one stays for its reader to overwrite. Of the copies of one file the newest five are kept. Returns the kept file, or
// File() when nothing was kept.
juce::File setAsideDamagedFile(const juce::File& file, const juce::String& problem, bool move);
} // namespace halvek
