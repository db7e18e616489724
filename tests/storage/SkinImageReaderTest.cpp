#include "storage/AppSettings.h"
#include "storage/SkinImageReader.h"
#include "storage/SkinManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using halvek::SkinImageReader;

namespace
{
juce::MemoryBlock bytes(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const int v : values)
        block.append(&v, 1);
    return block;
}

juce::MemoryBlock pngDeclaring(juce::uint32 w, juce::uint32 h)
{
    auto block = bytes({ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' });
    for (const auto v : { w, h })
        block.append(bytes({ (int) (v >> 24), (int) (v >> 16) & 255, (int) (v >> 8) & 255, (int) v & 255 }).getData(), 4);
    block.append(bytes({ 8, 6, 0, 0, 0, 0x12, 0x34, 0x56, 0x78 }).getData(), 9);
    // The rest of a small file.
    juce::MemoryBlock padding(3900, true);
    block.append(padding.getData(), padding.getSize());
    return block;
}

// A JFIF segment first, then the frame header the decoder sizes its picture from.
juce::MemoryBlock jpegDeclaring(int w, int h)
{
    auto block = bytes({ 0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 });
    block.append(bytes({ 0xff, 0xc2, 0, 11, 8, h >> 8, h & 255, w >> 8, w & 255, 1, 1, 0x11, 0 }).getData(), 13);
    return block;
}

juce::MemoryBlock gifDeclaring(int w, int h)
{
    return bytes({ 'G', 'I', 'F', '8', '9', 'a', w & 255, w >> 8, h & 255, h >> 8, 0, 0, 0 });
}

// A small screen in the header, then (after `before`) an image descriptor of w x h, whose size the
// decoder allocates.
juce::MemoryBlock gifWithImage(int w, int h, std::initializer_list<int> before = {})
{
    auto block = gifDeclaring(16, 16);
    block.append(bytes(before).getData(), before.size());
    block.append(bytes({ ',', 0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, 0 }).getData(), 10);
    return block;
}
} // namespace

// A picture file is refused when its header declares more pixels than a skin can show, whatever
// the format; other bytes pass (JUCE refuses them itself without sizing anything).
TEST(SkinImageReader, HeadersDeclaringHugePicturesAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool refused;
    };
    const Case cases[] = {
        { "a PNG of 1,000,000 x 1,000,000", pngDeclaring(1000000, 1000000), true },
        { "a PNG of 4294967295 x 4294967295", pngDeclaring(0xffffffffu, 0xffffffffu), true },
        { "a PNG wider than any screen", pngDeclaring(SkinImageReader::maxSide + 1, 1), true },
        { "a PNG within the side limit but beyond the pixel limit", pngDeclaring(16000, 16000), true },
        { "a PNG of 1920 x 1080", pngDeclaring(1920, 1080), false },
        { "a JPEG of 65535 x 65535", jpegDeclaring(65535, 65535), true },
        { "a JPEG of 4000 x 3000", jpegDeclaring(4000, 3000), false },
        { "a GIF of 65535 x 65535", gifDeclaring(65535, 65535), true },
        { "a GIF of 64 x 64", gifDeclaring(64, 64), false },
        { "a GIF screen of 16 x 16 with an image of 65496 x 65498", gifWithImage(65496, 65498), true },
        { "the same after stray bytes and extensions",
          gifWithImage(65496, 65498, { 0xff, '!', 0xf9, 4, 1, 0, 0, 0, 0, '!', 0xfe, 2, 'h', 'i', 0, 7 }), true },
        { "a GIF screen of 16 x 16 with an image of 16 x 16", gifWithImage(16, 16, { '!', 0xfe, 0 }), false },
        { "no picture", bytes({ 'n', 'o', 'p', 'e' }), false },
        { "a PNG cut in its header", bytes({ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0 }), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SkinImageReader::checkSize(c.data.getData(), c.data.getSize()).failed(), c.refused);
    }
}

// A user skin whose background declares a huge picture in a small file: the skin is refused at every
// start (the window keeps Default) instead of bringing the editor down, and its picture is never
// decoded; importing such a picture is refused too.
TEST(SkinImageReader, ASkinWithAHugePictureIsRefusedAndDefaultIsKept)
{
    const auto root = sorvane::test::makeScratchFolder("skin-huge");
    const auto userSkins = root.getChildFile("Skins");
    AppSettings store(root.getChildFile("config"));
    halvek::SkinManager skins(userSkins, root.getChildFile("factory"), store);

    const auto folder = userSkins.getChildFile("Hostile");
    ASSERT_TRUE(folder.getChildFile("gears").createDirectory().wasOk());
    const auto huge = pngDeclaring(1000000, 1000000);
    for (const auto& where : { "bg.png", "gears/amp.png" })
        ASSERT_TRUE(folder.getChildFile(where).replaceWithData(huge.getData(), huge.getSize()));

    const char* skinFiles[] = {
        R"({"version":1,"background":{"image":"bg.png"}})",
        R"({"version":1,"gears":[{"moduleId":"amp","image":"gears/amp.png"}]})",
    };
    for (const auto* json : skinFiles)
    {
        SCOPED_TRACE(json);
        ASSERT_TRUE(folder.getChildFile("skin.json").replaceWithText(json));
        store.setCurrentSkinName("Hostile");
        skins.applySavedSkin();
        EXPECT_EQ(skins.getActiveSkin(), nullptr);
        EXPECT_FALSE(skins.getBackgroundImage().isValid());
        EXPECT_EQ(store.getCurrentSkinName(), "Hostile");
    }
    EXPECT_FALSE(SkinImageReader::load(folder.getChildFile("bg.png")).isValid());

    ASSERT_EQ(skins.createSkin("Mine"), "Mine");
    EXPECT_FALSE(skins.importImageForTarget("chain", folder.getChildFile("bg.png")));
    EXPECT_TRUE(skins.getActiveSkin()->backgroundImage.isEmpty());
}

// Pictures are decoded by kind: PNG by libpng's safe reader whatever its first byte says, JPEG by
// libjpeg with an error handler that leaves, GIF not at all (JUCE's GIF decoder trusts the file's
// code sizes); each refusal says why.
TEST(SkinImageReader, EachKindOfPictureIsDecodedOrRefusedWithAReason)
{
    juce::MemoryOutputStream png, jpeg;
    juce::Image picture(juce::Image::ARGB, 2, 2, true);
    picture.clear(picture.getBounds(), juce::Colours::red);
    juce::PNGImageFormat().writeImageToStream(picture, png);
    juce::JPEGImageFormat().writeImageToStream(picture, jpeg);
    auto damagedPng = png.getMemoryBlock();
    static_cast<char*>(damagedPng.getData())[0] = '(';
    const auto gif = bytes({ 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
                             0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3b });

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool decoded;
        const char* reason;
    };
    const Case cases[] = {
        { "a PNG", png.getMemoryBlock(), true, "" },
        { "a JPEG", jpeg.getMemoryBlock(), true, "" },
        { "a PNG whose first byte is wrong", damagedPng, false, "its picture cannot be decoded" },
        { "a GIF", gif, false, "it is a GIF picture, which a skin does not show (PNG or JPEG)" },
        { "no picture", bytes({ 'n', 'o', 'p', 'e' }), false, "its picture cannot be decoded" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::String whyNot;
        const auto image = SkinImageReader::decode(c.data.getData(), c.data.getSize(), &whyNot);
        EXPECT_EQ(image.isValid(), c.decoded);
        EXPECT_EQ(whyNot, juce::String(c.reason));
        if (c.decoded)
        {
            EXPECT_EQ(image.getWidth(), 2);
            const auto pixel = image.getPixelAt(1, 1); // red, give or take the JPEG's rounding
            EXPECT_GT(pixel.getRed(), 230);
            EXPECT_LT(pixel.getGreen(), 30);
            EXPECT_LT(pixel.getBlue(), 30);
        }
    }
}

// A picture that is refused is read and reported once, not at every paint: asked again (the file
// unchanged, as far as its time says) it gives the same reason without reading the file anew.
TEST(SkinImageReader, ARefusedPictureIsReadOnceAndKeepsItsReason)
{
    const auto folder = sorvane::test::makeScratchFolder("skin-refused");
    const auto file = folder.getChildFile("bg.png");
    const auto gif = bytes({ 'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, ';' });
    ASSERT_TRUE(file.replaceWithData(gif.getData(), gif.getSize()));
    const auto stamp = file.getLastModificationTime();

    for (int ask = 0; ask < 2; ++ask)
    {
        SCOPED_TRACE(ask);
        juce::String whyNot;
        EXPECT_FALSE(SkinImageReader::load(file, &whyNot).isValid());
        EXPECT_EQ(whyNot, "it is a GIF picture, which a skin does not show (PNG or JPEG)");
        // The bytes change under the same time: only a new read would see the PNG.
        juce::MemoryOutputStream png;
        juce::Image picture(juce::Image::ARGB, 2, 2, true);
        juce::PNGImageFormat().writeImageToStream(picture, png);
        ASSERT_TRUE(file.replaceWithData(png.getData(), png.getDataSize()));
        ASSERT_TRUE(file.setLastModificationTime(stamp));
    }

    // Changed for real (a new time), it is read again.
    ASSERT_TRUE(file.setLastModificationTime(stamp + juce::RelativeTime::seconds(5)));
    EXPECT_TRUE(SkinImageReader::load(file).isValid());
}

// Half-transparent pixels come out premultiplied as JUCE keeps them, the same as JUCE's own loader
// gives for an undamaged picture.
TEST(SkinImageReader, SeeThroughPixelsMatchJucesOwnLoader)
{
    juce::Image picture(juce::Image::ARGB, 3, 1, true);
    picture.setPixelAt(0, 0, juce::Colour::fromRGBA(255, 0, 0, 128));
    picture.setPixelAt(1, 0, juce::Colour::fromRGBA(10, 200, 90, 37));
    picture.setPixelAt(2, 0, juce::Colour::fromRGBA(0, 0, 255, 255));
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, png));

    const auto ours = SkinImageReader::decode(png.getData(), png.getDataSize());
    const auto juces = juce::ImageFileFormat::loadFrom(png.getData(), png.getDataSize());
    ASSERT_TRUE(ours.isValid() && juces.isValid());
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(ours.getPixelAt(x, 0).getARGB(), juces.getPixelAt(x, 0).getARGB()) << x;
}
