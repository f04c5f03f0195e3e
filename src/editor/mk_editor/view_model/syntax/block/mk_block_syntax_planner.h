#pragma once

#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_code_fence_commit_plan.h"

class MkBlockSyntaxIndex;
class MkNode;

// Decides what committing a fence paragraph does, from the index of its fence event.
class MkBlockSyntaxPlanner
{
public:
    MkBlockSyntaxPlanner() = delete;

    static MkCodeFenceCommitPlan planCodeFenceCommit(const MkNode &paragraph,
                                                     const MkBlockSyntaxIndex &index);
};
