#pragma once

#include "editor/mk_editor/document/editing/mk_doc_edit_result.h"
#include "editor/mk_editor/document/model/mk_list_type.h"

#include <QList>

class MkListItemNode;
class MkParagraphNode;
class MkTextNode;

// What the list command hands to `setListType`: either a list item whose level run changes type,
// or the body paragraphs (consecutive siblings) that become a list, with where the caret goes.
struct MkSetListTypeRequest
{
    qsizetype caretContentOffset = 0;
    qsizetype caretItemIndex = 0;
    std::shared_ptr<MkListItemNode> listItem = nullptr;
    QList<std::shared_ptr<MkParagraphNode>> paragraphs = {};
};

// The structural edits whose meaning depends on the note's kind. Each runs on the live tree
// through the recorded node operations, so it is part of the caller's history transaction; an
// edit that does not apply changes nothing and says so in its result.
class MkDocOps
{
public:
    virtual ~MkDocOps() = default;

    // Turns a block marker the user has just typed (the text before the caret) into structure.
    virtual MkBlockShortcutResult applyBlockShortcut(MkTextNode &node,
                                                     qsizetype caretContentOffset) const = 0;
    // Sets the heading level (below 1: body text); asking for the current level gives body text.
    virtual MkDocEditResult setHeadingLevel(qsizetype caretContentOffset, int level,
                                            MkParagraphNode &paragraph) const = 0;
    virtual MkDocEditResult setListType(MkListType type,
                                        const MkSetListTypeRequest &request) const = 0;
    virtual MkTextPairEdit textPairEdit(const QString &typed) const = 0;
};
