#include "ui/shell/EmbeddedTypeface.h"

#include <BinaryData.h>

namespace sorvane::theme
{
namespace
{
// Deleted with JUCE's own shutdown (the last plug-in instance, the standalone's exit), while the
// font engine the typefaces hold is still there, rather than among the process's static objects.
class TypefaceCache : private juce::DeletedAtShutdown
{
public:
    ~TypefaceCache() override { clearSingletonInstance(); }

    juce::Typeface::Ptr faces[3];

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(TypefaceCache)
};

JUCE_IMPLEMENT_SINGLETON(TypefaceCache)
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface(int weight)
{
    auto& cache = TypefaceCache::getInstance()->faces;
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
