#pragma once

#include <QList>
#include <QString>

// The editing actions that a document type may offer, run by id through the pane's resolver
// (keys, menus and tool panels ask for them by id), in declaration order.
enum class MkDocActionId
{
    bold,
    italic,
    inlineCode,
    link,
    paragraph,
    heading1,
    heading2,
    heading3,
    heading4,
    heading5,
    heading6,
    unorderedList,
    orderedList,
    taskList,
    decreaseBlockLevel,
    increaseBlockLevel,
    turnToCard,
    toggleCard,
    toggleTodo,
    insertTable,
    insertCodeBlock,
    insertDivider,
    insertTableOfContents,
    insertScratchBoard,
};

// Every id, in declaration order.
const QList<MkDocActionId> &allDocActionIds();
// The value's name: "bold", "heading1".
QString toCode(MkDocActionId id);
// "MkDocActionId." followed by the value's name.
QString toString(MkDocActionId id);
