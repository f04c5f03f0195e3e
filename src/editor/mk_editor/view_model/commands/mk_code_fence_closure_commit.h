#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_code_fence_commit_plan.h"

#include <optional>

class MkDocumentView;
class MkNode;

// Commits a fence line that completes a code block: the top blocks from the opening to the
// closing fence paragraph are parsed again as one text, so the lines between become the code
// block's body. Returns the caret after the re-parse, or none when nothing was done (no closure
// to commit, a fence paragraph gone, or text the caret sentinel could be confused with); the
// caller then falls back to its own edit. Without a plan, the paragraph's fence event is scanned
// afresh.
std::optional<DocumentPosition>
commitCompletedCodeFenceClosure(MkDocumentView &view, const std::shared_ptr<MkNode> &paragraph,
                                const std::optional<MkCodeFenceCommitPlan> &plannedCommit =
                                    std::nullopt);
