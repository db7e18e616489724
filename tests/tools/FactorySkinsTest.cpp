// The built plug-in bundle and standalone program carry the factory skins, so a first start of
// either, straight from the build folder, finds the skin it selects.

#include "storage/AppSettings.h"
#include "storage/Folders.h"
#include "storage/SkinManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#if defined(SORVANE_VST3_BINARY) && defined(SORVANE_STANDALONE_BINARY)
TEST(BuiltPrograms, CarryTheFactorySkinTheFirstStartSelects)
{
    for (const auto* binary : {SORVANE_VST3_BINARY, SORVANE_STANDALONE_BINARY})
    {
        const auto scratch = sorvane::test::makeScratchFolder("skins");
        AppSettings store{scratch.getChildFile("config")};
        halvek::SkinManager skins{scratch.getChildFile("Skins"), scratch.getChildFile("FactorySkins"), store,
                                  halvek::folders::factorySkinsBeside(juce::File(binary))};
        // What the first editor ever opened stores.
        store.setCurrentSkinName("Sample Skin");
        skins.applySavedSkin();
        ASSERT_EQ(skins.getActiveSkinName(), "Sample Skin") << binary;
        EXPECT_TRUE(skins.isActiveSkinFactory()) << binary;
        EXPECT_GT(skins.getBackgroundImage().getWidth(), 0) << binary;
    }
}
#endif
