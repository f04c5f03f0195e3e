#pragma once

#include "editor/mk_editor/document/editing/mk_doc_ops.h"

// The operations of plain-text notes: no structural edit applies and nothing pairs, so the same
// commands leave a plain-text note's structure alone.
class MkRawOps : public MkDocOps
{
public:
    static const MkRawOps &instance();

    MkBlockShortcutResult applyBlockShortcut(MkTextNode &node,
                                             qsizetype caretContentOffset) const override;
    MkDocEditResult setHeadingLevel(qsizetype caretContentOffset, int level,
                                    MkParagraphNode &paragraph) const override;
    MkDocEditResult setListType(MkListType type,
                                const MkSetListTypeRequest &request) const override;
    MkTextPairEdit textPairEdit(const QString &typed) const override;
};
