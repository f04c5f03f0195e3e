#pragma once

#include "editor/mk_editor/view/render/mk_render_proxy_sliver.h"

#include <QString>

#include <functional>
#include <optional>

class MkViewportAnchorCorrectionController;

// The outermost scroll segment of a document: it passes its one child through and drives one
// anchor-correction collection per layout, turning the height changes above the anchor into a
// scroll-offset correction (after which the scroll view lays the content out again), and widens
// the extent so that the anchor's position stays reachable.
class MkRenderViewportAnchorSliver : public MkRenderProxySliver
{
public:
    // A block id to the block's current top in document coordinates, or none.
    using TargetCoordinate = std::function<std::optional<double>(const QString &blockId)>;

    MkRenderViewportAnchorSliver(MkViewportAnchorCorrectionController *correctionController,
                                 TargetCoordinate programmaticTargetCoordinate,
                                 std::shared_ptr<MkRenderSliver> child = nullptr);

    MkViewportAnchorCorrectionController *correctionController() const
    {
        return m_correctionController;
    }
    // Takes effect at the next layout; needs none of its own.
    void setCorrectionController(MkViewportAnchorCorrectionController *controller)
    {
        m_correctionController = controller;
    }
    const TargetCoordinate &programmaticTargetCoordinate() const
    {
        return m_programmaticTargetCoordinate;
    }
    // Functions cannot be compared, so every replacement lays the segment out again.
    void setProgrammaticTargetCoordinate(TargetCoordinate callback);
    const std::optional<double> &lastScrollExtent() const { return m_lastScrollExtent; }

    // Marks every anchor segment under `root` (itself included) for layout, not looking below
    // one that it finds.
    static void markAnchorSliversNeedingLayout(MkRenderObject &root);

protected:
    void performLayout() override;

private:
    MkViewportAnchorCorrectionController *m_correctionController;
    TargetCoordinate m_programmaticTargetCoordinate;
    std::optional<double> m_lastScrollExtent;
};

// The description of an anchor segment that a document view builds on each rebuild: it makes
// the layout object once and updates it afterwards.
struct MkViewportAnchorSliver
{
    MkViewportAnchorCorrectionController *correctionController = nullptr;
    MkRenderViewportAnchorSliver::TargetCoordinate programmaticTargetCoordinate;
    std::shared_ptr<MkRenderSliver> child;

    std::shared_ptr<MkRenderViewportAnchorSliver> createRenderObject() const;
    void updateRenderObject(MkRenderViewportAnchorSliver &renderObject) const;
};
