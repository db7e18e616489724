#include "modules/fx/TempoSync.h"
#include "support/GuiTestSupport.h"
#include "ui/shell/GainMeterStrip.h"

#include <gtest/gtest.h>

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
                            "Time",
                            "1.50 s",
                            "350 ms",
                            "70:30",
                            "25%",
                            "0123456789"};
    texts.addArray(syncDivisionNames());
    for (const auto& text : texts)
        EXPECT_EQ(sorvane::test::missingGlyphs(text), "") << text;
}
