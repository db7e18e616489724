#include "fuzz/FuzzTarget.h"
#include "storage/SkinImageReader.h"

// A picture of a user skin, decoded as the skin's painting decodes it: the header is checked, then
// JUCE's decoder runs on what passed.
SORVANE_FUZZ_TARGET(skin_image)
{
    const auto image = halvek::SkinImageReader::decode(data, size);
    if (image.isValid())
        image.getPixelAt(image.getWidth() - 1, image.getHeight() - 1);
}
