#include "ui/shell/EmbeddedTypeface.h"

#include <BinaryData.h>

namespace sorvane::theme
{
juce::Typeface::Ptr getEmbeddedTypeface(int weight)
{
    static juce::Typeface::Ptr cache[3];
    const int slot = (weight == 1 || weight == 2) ? weight : 0;
    if (cache[slot] == nullptr)
    {
        static const struct
        {
            const char* data;
            int size;
        } fonts[3] = {{BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize},
                      {BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize},
                      {BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize}};
        cache[slot] = juce::Typeface::createSystemTypefaceFor(fonts[slot].data, (size_t) fonts[slot].size);
    }
    return cache[slot];
}
} // namespace sorvane::theme
