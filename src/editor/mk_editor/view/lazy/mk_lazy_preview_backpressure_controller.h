#pragma once

// The switch for one-line previews of unrealised blocks: on while scrolling outruns
// realisation, off again once the viewport settles. Each operation answers whether the switch
// moved.
class MkLazyPreviewBackpressureController
{
public:
    bool usesLazyPreview() const { return m_usesLazyPreview; }

    // During a scroll: previews exactly when allowed, not programmatic and the viewport itself
    // lacks blocks.
    bool handleViewportUpdate(bool allowLazyPreview, bool programmaticMotion,
                              bool hasMissingVisibleBlocks);
    // At the first pass of a landing: switches previews on when blocks are missing; never off.
    bool handleViewportLanding(bool hasMissingVisibleBlocks);
    bool handleViewportSettled();

private:
    bool set(bool usesLazyPreview);

    bool m_usesLazyPreview = false;
};
