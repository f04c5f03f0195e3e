/*
 * Holds one flag and funnels every change through a single setter that reports only real changes,
 * so a caller can skip work on false.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_backpressure_controller.h"

bool MkLazyPreviewBackpressureController::set(bool usesLazyPreview)
{
    if (m_usesLazyPreview == usesLazyPreview) {
        return false;
    }
    m_usesLazyPreview = usesLazyPreview;
    return true;
}

bool MkLazyPreviewBackpressureController::handleViewportUpdate(bool allowLazyPreview,
                                                               bool programmaticMotion,
                                                               bool hasMissingVisibleBlocks)
{
    return set(allowLazyPreview && !programmaticMotion && hasMissingVisibleBlocks);
}

bool MkLazyPreviewBackpressureController::handleViewportLanding(bool hasMissingVisibleBlocks)
{
    // With nothing missing the short circuit leaves the flag as it was and answers false.
    return hasMissingVisibleBlocks && set(true);
}

bool MkLazyPreviewBackpressureController::handleViewportSettled()
{
    return set(false);
}
