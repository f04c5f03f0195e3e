/*
 * Answers each structural command with a refusal and each typed pair with a default edit, without
 * looking at the arguments, through one shared instance built on first use.
 */
#include "editor/mk_editor/document/editing/mk_raw_ops.h"

const MkRawOps &MkRawOps::instance()
{
    static const MkRawOps ops;
    return ops;
}

MkBlockShortcutResult MkRawOps::applyBlockShortcut(MkTextNode &, qsizetype) const
{
    return MkBlockShortcutResult::refused();
}

MkDocEditResult MkRawOps::setHeadingLevel(qsizetype, int, MkParagraphNode &) const
{
    return MkDocEditResult::refused();
}

MkDocEditResult MkRawOps::setListType(MkListType, const MkSetListTypeRequest &) const
{
    return MkDocEditResult::refused();
}

MkTextPairEdit MkRawOps::textPairEdit(const QString &) const
{
    return {};
}
