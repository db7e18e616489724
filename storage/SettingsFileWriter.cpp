/*
 * Builds an XML document from the values in memory, turns it into text and passes that to
 * AtomicFileWriter. The properties' lock is held only while the document is built, not during the
 * file write.
 */
#include "storage/SettingsFileWriter.h"

#include "storage/AtomicFileWriter.h"
#include "storage/SafeXmlReader.h"

namespace halvek
{
juce::Result SettingsFileWriter::save(juce::PropertiesFile& properties)
{
    juce::XmlElement doc("PROPERTIES");
    {
        const juce::ScopedLock sl(properties.getLock());
        const auto& values = properties.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = doc.createNewChildElement("VALUE");
            e->setAttribute("name", values.getAllKeys()[i]);
            // As JUCE stores them: a value that is XML goes in as an element, any other as text.
            const auto& value = values.getAllValues()[i];
            // The first character decides whether parsing is tried at all. A value such as "<3"
            // fails the parse and is stored as text, so it is not lost.
            auto xml = value.trimStart().startsWithChar('<') ? SafeXmlReader::parse(value) : nullptr;
            if (xml != nullptr)
                e->addChildElement(xml.release());
            else
                e->setAttribute("val", value);
        }
    }
    juce::MemoryOutputStream text;
    doc.writeTo(text, {});
    const auto written = AtomicFileWriter::write(properties.getFile(), text.getData(), text.getDataSize());
    // Cleared only after a successful write, so a failed save still counts as pending.
    if (written.wasOk())
        properties.setNeedsToBeSaved(false);
    return written;
}
} // namespace halvek
