/*
 * Holds two constant tables, one of songs with their presets and one pairing module numbers with
 * ids. Each is built on the first call of its function and handed out by reference, so callers
 * share one copy that lasts until the program exits.
 */
#include "storage/FactoryLibrary.h"

#include <BinaryData.h>

namespace halvek::factory
{
const std::vector<Song>& songs()
{
    // A row stores only a pointer to the embedded bytes and their size, so both must name the same
    // resource: a size from another row would cut the document short or read past its end.
    static const std::vector<Song> table{
        {"Clean Tones",
         {{"Sparkle Clean", BinaryData::s1_p1_preset, BinaryData::s1_p1_presetSize},
          {"Pristine Edge", BinaryData::s1_p2_preset, BinaryData::s1_p2_presetSize},
          {"Funky Squeeze", BinaryData::s1_p3_preset, BinaryData::s1_p3_presetSize},
          {"Crisp Cut", BinaryData::s1_p4_preset, BinaryData::s1_p4_presetSize}}},
        {"Crunch & Drive",
         {{"British Crunch", BinaryData::s2_p1_preset, BinaryData::s2_p1_presetSize},
          {"Boosted Tweed", BinaryData::s2_p2_preset, BinaryData::s2_p2_presetSize},
          {"Morvask Bite", BinaryData::s2_p3_preset, BinaryData::s2_p3_presetSize},
          {"Chunky Rhythm", BinaryData::s2_p4_preset, BinaryData::s2_p4_presetSize}}},
        {"High Gain & Lead",
         {{"Ilvenor Rapture", BinaryData::s3_p1_preset, BinaryData::s3_p1_presetSize},
          {"Modern Metal", BinaryData::s3_p2_preset, BinaryData::s3_p2_presetSize},
          {"Howling Lead", BinaryData::s3_p3_preset, BinaryData::s3_p3_presetSize},
          {"Liquid Sustain", BinaryData::s3_p4_preset, BinaryData::s3_p4_presetSize}}},
    };
    return table;
}

const std::vector<ModuleNumber>& moduleNumbers()
{
    // Look a row up by its number field, not its position: number 14, "builtin.delay", sits at
    // index 13.
    static const std::vector<ModuleNumber> table{
        {1, "09f4084085b2e233"},     {2, "1722b699e7bb10df"},  {3, "318b613417fdccc7"},  {4, "41f7333b3149da99"},
        {5, "4443fffff5193a03"},     {6, "3fa0c7e915db2468"},  {7, "585a316d870c2fb2"},  {8, "b8e2146d07ac9f53"},
        {9, "6b7aaa49777b7f0b"},     {10, "943c5419e96ccafe"}, {11, "bc538094f362bce1"}, {12, "f0d7445959d21c00"},
        {13, "builtin.reverb.hall"}, {14, "builtin.delay"},    {15, "builtin.chorus"},   {16, "builtin.flanger"},
    };
    return table;
}
} // namespace halvek::factory
