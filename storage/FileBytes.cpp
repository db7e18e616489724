#include "storage/FileBytes.h"

namespace halvek
{
juce::Result readFileBytes(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, int allowance)
{
    const auto tooLarge = [maxBytes] { return juce::Result::fail("larger than " + juce::String(maxBytes) + " bytes"); };
    const auto limit = maxBytes + allowance;
    if (!file.existsAsFile())
        return juce::Result::fail("no such file");
    if (file.getSize() > limit)
        return tooLarge();
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return juce::Result::fail("it cannot be opened");
    out.reset();
    // One byte beyond the limit tells a file that grew since its size was asked for.
    in.readIntoMemoryBlock(out, (ssize_t) limit + 1);
    if (in.getStatus().failed())
        return juce::Result::fail("it cannot be read");
    if ((juce::int64) out.getSize() > limit)
        return tooLarge();
    return juce::Result::ok();
}
} // namespace halvek
