#pragma once

#include "editor/mk_editor/document/editing/mk_doc_ops.h"

// The structural edits of Markdown notes: auto-pairing, heading levels, list types, and the
// block shortcuts that turn a typed "```lang ", "- ", "1. ", "[x] ", "> " or "## " into a code
// block, list item, quote or heading. New nodes get fresh ids.
class MkMdOps : public MkDocOps
{
public:
    static const MkMdOps &instance();

    MkBlockShortcutResult applyBlockShortcut(MkTextNode &node,
                                             qsizetype caretContentOffset) const override;
    MkDocEditResult setHeadingLevel(qsizetype caretContentOffset, int level,
                                    MkParagraphNode &paragraph) const override;
    MkDocEditResult setListType(MkListType type,
                                const MkSetListTypeRequest &request) const override;
    MkTextPairEdit textPairEdit(const QString &typed) const override;
};
