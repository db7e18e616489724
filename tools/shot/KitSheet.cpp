/*
 * Collects titled sections from static objects across the tool and draws them as one tall sheet.
 * Registration fills an ordered map before main runs; the sections are built only when the kit
 * panel is made, one after another with the same context. KitCells flows a section's items into
 * captioned rows and grows as they are added, so its final size is known when the sheet stacks it.
 * KitBackdrop is a plain coloured card that can hold centred children.
 */
#include "KitSheet.h"

#include <map>

namespace sorvane::shot
{
namespace
{
constexpr juce::uint32 windowColour = 0xff14161a;
constexpr juce::uint32 titleColour = 0xffe8eaed;
constexpr juce::uint32 captionColour = 0xff8a909a;
constexpr juce::uint32 ruleColour = 0xff3a3f48;
constexpr int margin = 24;
constexpr int titleHeight = 34;
constexpr int sectionGap = 20;

struct Section
{
    juce::String title;
    std::function<std::unique_ptr<juce::Component>(ShotContext&)> make;
};

// A function-local static, created on first use, because registrations run during static
// initialisation, whose order between source files is not fixed. A multimap keeps sections with
// equal order numbers.
std::multimap<int, Section>& sections()
{
    static std::multimap<int, Section> all;
    return all;
}

class Sheet : public juce::Component
{
public:
    explicit Sheet(ShotContext& context)
    {
        int y = margin, width = 0;
        for (auto& [order, section] : sections())
        {
            auto content = section.make(context);
            // A section without content gets no title and takes no space.
            if (content == nullptr)
                continue;
            // The width stays 0 until the widest section is known; the loop below fills it in.
            // With content 100 high, the first title is at 24 and the next at 24 + 34 + 100 + 20 =
            // 178.
            titles.push_back({section.title, juce::Rectangle<int>(margin, y, 0, titleHeight)});
            content->setTopLeftPosition(margin, y + titleHeight);
            y += titleHeight + content->getHeight() + sectionGap;
            width = juce::jmax(width, content->getWidth());
            addAndMakeVisible(*content);
            contents.push_back(std::move(content));
        }
        for (auto& t : titles)
            t.area.setWidth(width);
        setSize(width + 2 * margin, y - sectionGap + margin);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(windowColour));
        for (const auto& t : titles)
        {
            g.setColour(juce::Colour(titleColour));
            g.setFont(juce::Font(16.0f, juce::Font::bold));
            // In the 34 px title area the text ends at 24 and the rule lies at 28.
            g.drawText(t.text, t.area.withTrimmedBottom(10), juce::Justification::bottomLeft, true);
            g.setColour(juce::Colour(ruleColour));
            g.fillRect(t.area.getX(), t.area.getBottom() - 6, t.area.getWidth(), 1);
        }
    }

private:
    struct Title
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    std::vector<Title> titles;
    std::vector<std::unique_ptr<juce::Component>> contents;
};

const RegisterPanel kit{"kit", "every control of the editor's kit in its states",
                        [](ShotContext& context) { return std::make_unique<Sheet>(context); }};
} // namespace

RegisterKitSection::RegisterKitSection(int order, juce::String title,
                                       std::function<std::unique_ptr<juce::Component>(ShotContext&)> make)
{
    sections().insert({order, Section{std::move(title), std::move(make)}});
}

void KitCells::newRow()
{
    // Does nothing on an empty row, so repeated calls leave no blank band.
    if (x > 0)
    {
        rowTop += rowHeight + captionHeight + gap;
        x = rowHeight = 0;
    }
}

void KitCells::place(std::unique_ptr<juce::Component> item, const juce::String& caption, int w, int h)
{
    // The x > 0 test lets an item wider than maxWidth stand alone in a row.
    if (x > 0 && x + w > maxWidth)
        newRow();
    item->setBounds(x, rowTop, w, h);
    addAndMakeVisible(*item);
    cells.push_back({std::move(item), caption});
    x += w + gap;
    rowHeight = juce::jmax(rowHeight, h);
    // x - gap drops the trailing gap, and the width never shrinks when a shorter row follows.
    setSize(juce::jmax(getWidth(), x - gap), rowTop + rowHeight + captionHeight);
}

void KitCells::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(captionColour));
    g.setFont(juce::Font(11.0f));
    for (const auto& cell : cells)
    {
        // A 48 px item gets a 64 px caption area; at x = 0 the clip to the component cuts that to
        // 56.
        const auto b = cell.item->getBounds();
        // Captions may be wider than a small item; they spread over the gap on both sides.
        const auto area =
            juce::Rectangle<int>(b.getX() - gap / 2, b.getBottom() + 2, b.getWidth() + gap, captionHeight - 4)
                .getIntersection(getLocalBounds());
        g.drawFittedText(cell.caption, area, juce::Justification::centredTop, 1, 0.8f);
    }
}

void KitBackdrop::resized()
{
    for (auto& item : held)
        item->setCentrePosition(getLocalBounds().getCentre());
}

void KitBackdrop::paint(juce::Graphics& g)
{
    g.fillAll(colour);
    if (text.isNotEmpty())
    {
        g.setColour(juce::Colour(captionColour));
        g.setFont(juce::Font(13.0f));
        g.drawFittedText(text, getLocalBounds().reduced(12), juce::Justification::topLeft, 4);
    }
}
} // namespace sorvane::shot
