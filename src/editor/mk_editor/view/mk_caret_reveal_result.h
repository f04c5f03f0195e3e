#pragma once

// How a caret (or rectangle) reveal ended.
enum class MkCaretRevealResult {
    // Fully visible, or will be once the scroll just issued completes, or needed no scroll.
    resolved,
    // The caret, its rectangle, the scroll position or the laid-out viewport is missing.
    geometryPending,
    // A scroll was issued or needed, but the extents did not let the rectangle come fully into
    // view; the caller tries again later.
    scrollExtentPending,
};

// What a caret change made by an editing action does to the viewport.
enum class MkCaretViewportEffect {
    ensureCaretVisible,
    preserveViewport,
};
