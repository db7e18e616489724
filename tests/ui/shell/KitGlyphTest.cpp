#include "modules/fx/TempoSync.h"
#include "ui/shell/EmbeddedTypeface.h"
#include "ui/shell/GainMeterStrip.h"

#include <gtest/gtest.h>

namespace
{
// A character the typeface lacks comes back as its ".notdef" box, the outline of any code point
// no font maps.
bool hasGlyph(juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Path notdef, glyph;
    typeface.getOutlineForGlyph(0x10fffd, notdef);
    typeface.getOutlineForGlyph((int) c, glyph);
    return c == ' ' || glyph.toString() != notdef.toString();
}
} // namespace

// JUCE 7 on Linux has no font fallback: every fixed text the knobs, meters and the delay control
// draw must be covered by the embedded Inter, or it shows empty boxes.
TEST(KitGlyphs, FixedTextsAreCoveredByTheEmbeddedTypeface)
{
    juce::StringArray texts{halvek::GainMeterStrip::gainText(-100.0),
                            halvek::GainMeterStrip::gainText(-12.5),
                            "GR",
                            "dB",
                            "-5",
                            "-10",
                            "-15",
                            "SYNC",
                            "1.50 s",
                            "350 ms",
                            "70:30",
                            "25%",
                            "0123456789"};
    texts.addArray(syncDivisionNames());

    for (int weight : {0, 1, 2})
    {
        auto typeface = sorvane::theme::getEmbeddedTypeface(weight);
        ASSERT_NE(typeface, nullptr);
        // The check itself sees a missing symbol (Inter has no heavy multiplication X).
        EXPECT_FALSE(hasGlyph(*typeface, 0x2715));
        for (const auto& text : texts)
            for (auto p = text.getCharPointer(); !p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                EXPECT_TRUE(hasGlyph(*typeface, c)) << "U+" << juce::String::toHexString((int) c) << " in " << text;
            }
    }
}
