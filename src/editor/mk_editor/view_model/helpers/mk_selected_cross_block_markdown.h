#pragma once

#include <QString>

#include <optional>

class MkDocumentView;

// The Markdown of a selection that spans blocks, or that boundary sides widened to a whole block
// or table rows, for copy, cut and the pane's selected source. None for a selection within one
// node, which the single-node readings of selectedText serve, and for a selection that cannot be
// placed in the blocks' Markdown.
std::optional<QString> selectedCrossBlockMarkdown(const MkDocumentView &view);
