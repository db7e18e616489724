/*
 * Feeds the XML reader documents at and beyond its limits and checks both the verdict and the
 * reason given. Accepted text is compared with the result of JUCE's own parser, while malformed
 * bytes go through check() and parse(), which must agree. State chunks and files on disk follow,
 * where a declared length or a byte order mark can differ from the real size of the document. The
 * limits come from the reader's own constants, so the boundary cases move with them.
 */
#include "storage/SafeXmlReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using halvek::SafeXmlReader;

namespace
{
// Opens depth elements and closes them again: nested(2) is "<a><a></a></a>".
juce::String nested(int depth)
{
    juce::String text;
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    for (int i = 0; i < depth; ++i)
        text << "</a>";
    return text;
}

// Hands over the string's own length, so a zero byte in the middle counts as data and does not end
// the input.
juce::Result checkBytes(const std::string& bytes)
{
    return SafeXmlReader::check(bytes.data(), bytes.size());
}
} // namespace

// Everything JUCE's own writer produces must pass: a refusal here would throw away a user's file.
TEST(SafeXmlReader, EveryDocumentJuceWritesIsAcceptedAndReadsBackTheSame)
{
    juce::XmlElement root("Parameters");
    juce::String everyAscii;
    // Starts at 1 because a zero would end the string.
    for (juce::juce_wchar c = 1; c < 128; ++c)
        everyAscii += juce::String::charToString(c);
    root.setAttribute("ascii", everyAscii);
    root.setAttribute("unicode",
                      juce::String(juce::CharPointer_UTF8("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb8")));
    root.setAttribute("empty", "");
    auto* param = root.createNewChildElement("PARAM");
    param->setAttribute("id", "slot0Module");
    param->setAttribute("value", 12.5);
    root.createNewChildElement("Text")->addTextElement("a < b & \"c\"\r\n\t" + everyAscii);
    auto* deep = &root;
    // The root is level 1, so the last child lands exactly on the limit: a maxDepth of 3 would add
    // two levels below the root.
    for (int i = 1; i < SafeXmlReader::maxDepth; ++i)
        deep = deep->createNewChildElement("level");

    for (const auto& format : {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(),
                               juce::XmlElement::TextFormat().withoutHeader()})
    {
        const auto text = root.toString(format);
        EXPECT_TRUE(SafeXmlReader::check(text).wasOk()) << SafeXmlReader::check(text).getErrorMessage();
        const auto parsed = SafeXmlReader::parse(text);
        ASSERT_NE(parsed, nullptr);
        // Exactly what JUCE's parser makes of the same text (it joins "\r\n" in text to "\n").
        const auto byJuce = juce::parseXML(text);
        ASSERT_NE(byJuce, nullptr);
        EXPECT_TRUE(parsed->isEquivalentTo(byJuce.get(), false));
        // Compared with the source string: the tab and line breaks in the attribute must come back
        // unchanged, not folded into spaces.
        EXPECT_EQ(parsed->getStringAttribute("ascii"), everyAscii);
    }

    // The files people edit by hand may start with a byte order mark.
    const auto withMark = "\xef\xbb\xbf" + root.toString().toStdString();
    EXPECT_NE(SafeXmlReader::parse(withMark.data(), withMark.size()), nullptr);
}

TEST(SafeXmlReader, RefusesWhatJucesParserCannotBeTrustedWith)
{
    struct Case
    {
        const char* what;
        // A std::string because one case holds a zero byte: its length of 10 is given by hand,
        // where a plain literal would stop after "<a>x".
        std::string bytes;
    };
    const Case cases[] = {
        // JUCE steps over a multi-byte character by its lead byte alone and reads past the end.
        {"invalid lead byte at the end of an attribute", "<a b=\"x\xf5\"/>"},
        {"invalid lead byte at the end of text", "<a>\xff</a>"},
        {"lead byte without its continuation", "<a>\xf0\x9f</a>"},
        {"overlong form", "<a>\xc0\xaf</a>"},
        {"surrogate", "<a>\xed\xa0\x80</a>"},
        {"above U+10FFFF", "<a>\xf4\x90\x80\x80</a>"},
        {"zero byte", std::string("<a>x\0y</a>", 10)},
        // JUCE loops forever on a processing instruction followed by text inside an element.
        {"processing instruction inside the document", "<Parameters><?x?>b</Parameters>"},
        {"processing instruction after the root", "<a/><?x?>"},
        // DOCTYPE entities are expanded, even from other files.
        {"DOCTYPE", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>"},
        {"entity of no known name", "<a>&e;</a>"},
        {"character reference to nothing", "<a>&#0;</a>"},
        {"character reference to a surrogate", "<a b=\"&#xd800;\"/>"},
        {"character reference beyond Unicode", "<a>&#x110000;</a>"},
        {"unfinished character reference", "<a>&#x"},
        {"nested too deeply", nested(SafeXmlReader::maxDepth + 1).toStdString()},
        {"unclosed element", "<PROPERTIES><VALUE name=\"a\""},
        {"mismatched end tag", "<a><b></a></b>"},
        {"attribute given twice", "<a b=\"1\" b=\"2\"/>"},
        {"'<' in an attribute", "<a b=\"<\"/>"},
        {"text after the root", "<a/>b"},
        {"text before the root", "b<a/>"},
        {"no root", "<?xml version=\"1.0\"?>"},
        {"empty", ""},
        {"unterminated comment", "<a><!-- </a>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(checkBytes(c.bytes).failed());
        juce::String why;
        EXPECT_EQ(SafeXmlReader::parse(c.bytes.data(), c.bytes.size(), &why), nullptr);
        EXPECT_TRUE(why.isNotEmpty());
    }

    std::string wide = "<a";
    // The <= makes one attribute more than the limit: a limit of 3 would give a0 to a3. The names
    // differ, so it is the count that breaks the rule, not a repeated name.
    for (int i = 0; i <= SafeXmlReader::maxAttributesPerElement; ++i)
        wide += " a" + std::to_string(i) + "=\"\"";
    EXPECT_TRUE(checkBytes(wide + "/>").failed());
    EXPECT_TRUE(SafeXmlReader::check(nested(SafeXmlReader::maxDepth)).wasOk());
}

TEST(SafeXmlReader, ReadsStateChunksAsTheProcessorWritesThem)
{
    juce::XmlElement state("Parameters");
    state.setAttribute("currentBankId", "0001");
    juce::MemoryBlock chunk;
    // JUCE writes a 32-bit magic number, a 32-bit text length, the text and a closing zero byte;
    // the length patched below is the second word.
    juce::AudioProcessor::copyXmlToBinary(state, chunk);

    const auto parsed = SafeXmlReader::parseStateChunk(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(parsed->isEquivalentTo(&state, false));

    // A length beyond the chunk reads what there is; garbage, a bad magic number or no text is refused.
    auto* length = static_cast<juce::uint32*>(chunk.getData()) + 1;
    *length = 0x7fffffff;
    // One byte less drops the closing zero, so the text has to end where the chunk does, with
    // neither its declared length nor a terminator to stop it.
    EXPECT_NE(SafeXmlReader::parseStateChunk(chunk.getData(), (int) chunk.getSize() - 1), nullptr);
    *length = 0;
    EXPECT_EQ(SafeXmlReader::parseStateChunk(chunk.getData(), (int) chunk.getSize()), nullptr);
    // The length word says 5 but four bytes follow, and the last of them, 0xf5, begins no valid
    // UTF-8 character. The size passed below leaves out the literal's own closing zero.
    const char notAChunk[] = "VC2!\x05\0\0\0<a>\xf5";
    EXPECT_EQ(SafeXmlReader::parseStateChunk(notAChunk, (int) sizeof(notAChunk) - 1), nullptr);
    EXPECT_EQ(SafeXmlReader::parseStateChunk(nullptr, 0), nullptr);
}

TEST(SafeXmlReader, FilesBeyondTheSizeLimitAreNotRead)
{
    const auto folder = sorvane::test::makeScratchFolder("safe-xml");
    const auto file = folder.getChildFile("big.xml");
    {
        // The inner scope closes the stream, so the bytes are on disk before parseFile() looks.
        juce::FileOutputStream out(file);
        out << "<a>";
        // This text alone fills the limit; the tags put the file 7 bytes over it.
        out.writeRepeatedByte('x', (size_t) SafeXmlReader::maxDocumentBytes);
        out << "</a>";
    }
    juce::String why;
    EXPECT_EQ(SafeXmlReader::parseFile(file, &why), nullptr);
    EXPECT_TRUE(why.contains("larger")) << why;
    EXPECT_EQ(SafeXmlReader::parseFile(folder.getChildFile("missing.xml")), nullptr);
}

// The limit is the document's: a byte order mark may stand before the largest one, and a refusal
// names the document limit whichever check of the file size meets it first.
TEST(SafeXmlReader, TheSizeLimitCountsTheDocumentWithoutItsByteOrderMark)
{
    const auto folder = sorvane::test::makeScratchFolder("safe-xml-bom");
    const auto limit = SafeXmlReader::maxDocumentBytes;
    const juce::String refusal = "larger than " + juce::String(limit) + " bytes";
    struct Case
    {
        bool byteOrderMark;
        juce::int64 documentBytes;
        bool read;
    };
    // With the mark, a document of exactly the limit makes a file of limit + 3 bytes and is still
    // read; one byte more is refused with or without it.
    for (const auto& c : {Case{true, limit, true}, Case{false, limit + 1, false}, Case{true, limit + 1, false}})
    {
        const auto file = folder.getChildFile("doc.xml");
        {
            // FileOutputStream appends to an existing file, and the rounds share one name.
            file.deleteFile();
            juce::FileOutputStream out(file);
            if (c.byteOrderMark)
                out.write("\xef\xbb\xbf", 3);
            out << "<a>";
            // The two tags take 3 + 4 bytes, so the whole document comes to documentBytes.
            out.writeRepeatedByte('x', (size_t) (c.documentBytes - 7));
            out << "</a>";
        }
        const auto label = juce::String(c.byteOrderMark ? "mark + " : "") + juce::String(c.documentBytes);
        juce::String why;
        const auto xml = SafeXmlReader::parseFile(file, &why);
        EXPECT_EQ(xml != nullptr, c.read) << label << ": " << why;
        // The whole message is compared, so its number must be the document limit, not that limit
        // plus the mark's 3 bytes.
        if (!c.read)
            EXPECT_EQ(why, refusal) << label;
    }
}
