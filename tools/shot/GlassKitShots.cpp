// Kit sheet: the glass sheen on cards at several skin amounts.

#include "KitSheet.h"
#include "ui/shell/GlassHighlight.h"

namespace
{
class GlassCard : public juce::Component
{
public:
    GlassCard(float corner, float amount) : corner(corner), amount(amount) {}

    // The fill comes first because the sheen is drawn over it, with the same rectangle and corner
    // so that their edges match.
    void paint(juce::Graphics& g) override
    {
        const auto card = getLocalBounds().toFloat();
        g.setColour(juce::Colour(0xff1e2128));
        g.fillRoundedRectangle(card, corner);
        halvek::drawGlassHighlight(g, card, corner, amount);
    }

private:
    float corner, amount;
};

std::unique_ptr<juce::Component> sheens(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<sorvane::shot::KitCells>();
    for (const float amount : {0.0f, 0.35f, 0.7f, 1.0f})
        cells->add(std::make_unique<GlassCard>(8.0f, amount), "slot card, amount " + juce::String(amount, 2), 150, 90);
    cells->add(std::make_unique<GlassCard>(0.0f, 1.0f), "top bar, corner 0, amount 1", 300, 50);
    // An extreme case: the corner equals the full height. The bar above leaves x at 980, so this
    // 150 px card wraps into a second row.
    cells->add(std::make_unique<GlassCard>(8.0f, 1.0f), "8 px high: 6 px of sheen", 150, 8);
    return cells;
}

// 800 is the highest order among the sections listed in KitSheet.h, which puts this one last.
const sorvane::shot::RegisterKitSection glass{800, "Glass highlight", sheens};
} // namespace
