#pragma once

// What the centre of the workspace page shows. The surface controller owns the current value and
// the page content switches on it.
enum class MkWorkspaceSurface {
    start,
    document,
    reviewSession,
    reviewSummary,
    agenda,
};
