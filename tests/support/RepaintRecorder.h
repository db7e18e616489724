#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace sorvane::test
{
// Stands in for a window's peer on a component that is not on the desktop: every repaint() inside
// `root` (root included) reaches the root's cached-image hook, as it would reach the peer, and the
// areas are collected in root's coordinates. `paintPending` then paints them the way JUCE's Linux
// peer does: the whole root through the look-and-feel's software context, clipped to the areas,
// into an image the size of the root. The root must be visible (setVisible(true)), as a window
// is, or repaints stop below it. Header-only: the tests and the benchmarks share it.
class RepaintRecorder
{
public:
    explicit RepaintRecorder(juce::Component& rootToWatch) : root(&rootToWatch)
    {
        rootToWatch.setCachedComponentImage(new Hook(rootToWatch, dirty));
    }

    ~RepaintRecorder()
    {
        if (auto* r = root.getComponent(); r != nullptr && dynamic_cast<Hook*>(r->getCachedComponentImage()) != nullptr)
            r->setCachedComponentImage(nullptr);
    }

    // What was asked to repaint since the last take or paint (root coordinates, not merged).
    const juce::RectangleList<int>& pending() const noexcept { return *dirty; }
    bool nothingPending() const noexcept { return dirty->isEmpty(); }
    juce::RectangleList<int> take()
    {
        auto areas = *dirty;
        dirty->clear();
        return areas;
    }

    // Paints what is pending into `frame` (the root's size times `scale`) and forgets it. Returns
    // false when nothing was pending.
    bool paintPending(juce::Image& frame, float scale = 1.0f)
    {
        auto* r = root.getComponent();
        auto areas = take();
        if (r == nullptr || areas.isEmpty())
            return false;
        juce::RectangleList<int> physical;
        for (const auto& area : areas)
            physical.add((area.toFloat() * scale).getSmallestIntegerContainer().getIntersection(frame.getBounds()));
        if (physical.isEmpty())
            return false;
        for (const auto& area : physical)
            frame.clear(area);
        auto context = r->getLookAndFeel().createGraphicsContext(frame, {}, physical);
        context->addTransform(juce::AffineTransform::scale(scale));
        juce::Graphics g(*context);
        r->paintEntireComponent(g, true);
        return true;
    }

private:
    // Owned by the root (JUCE deletes a component's cached image with it); shares the list with
    // the recorder, so either may go first.
    struct Hook : juce::CachedComponentImage
    {
        Hook(juce::Component& c, std::shared_ptr<juce::RectangleList<int>> areas) : owner(c), dirty(std::move(areas)) {}

        // Inside a parent the root still paints as itself.
        void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, false); }
        bool invalidateAll() override
        {
            dirty->add(owner.getLocalBounds());
            return false;
        }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            const auto inside = area.getIntersection(owner.getLocalBounds());
            if (!inside.isEmpty())
                dirty->add(inside);
            return false;
        }
        void releaseResources() override {}

        juce::Component& owner;
        std::shared_ptr<juce::RectangleList<int>> dirty;
    };

    juce::Component::SafePointer<juce::Component> root;
    std::shared_ptr<juce::RectangleList<int>> dirty = std::make_shared<juce::RectangleList<int>>();
};
} // namespace sorvane::test
