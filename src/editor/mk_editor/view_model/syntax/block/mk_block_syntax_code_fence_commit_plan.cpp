/*
 * Builds the three kinds of commit plan; the two that carry no data are shared constants.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_code_fence_commit_plan.h"

const MkCodeFenceCommitPlan &MkCodeFenceCommitPlan::noChange()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const MkCodeFenceCommitPlan plan(MkCodeFenceCommitKind::noChange);
    return plan;
}

const MkCodeFenceCommitPlan &MkCodeFenceCommitPlan::standaloneBlock()
{
    static const MkCodeFenceCommitPlan plan(MkCodeFenceCommitKind::standaloneBlock);
    return plan;
}

MkCodeFenceCommitPlan MkCodeFenceCommitPlan::reparseClosure(QString openingBlockId,
                                                            QString closingBlockId,
                                                            MkCodeFenceCaretPlacement caretPlacement)
{
    // The constructor sets the kind alone; ids and placement stay empty in a plan unless they are
    // filled in here.
    MkCodeFenceCommitPlan plan(MkCodeFenceCommitKind::reparseClosure);
    plan.m_openingBlockId = std::move(openingBlockId);
    plan.m_closingBlockId = std::move(closingBlockId);
    plan.m_caretPlacement = caretPlacement;
    return plan;
}
