/*
 * Lists the document action ids and maps each one to a text code, which toString prefixes with the
 * name of the enumeration. The list and the switch are written out by hand, so a new action has to
 * be added to both as well as to the enumeration.
 */
#include "editor/mk_editor/mk_doc_action_id.h"

const QList<MkDocActionId> &allDocActionIds()
{
    // Built on the first call and shared afterwards, so the returned reference stays usable while
    // the program runs. Nothing here checks the order against the enumeration; it has to be kept
    // equal by hand.
    static const QList<MkDocActionId> ids = {
        MkDocActionId::bold,
        MkDocActionId::italic,
        MkDocActionId::inlineCode,
        MkDocActionId::link,
        MkDocActionId::paragraph,
        MkDocActionId::heading1,
        MkDocActionId::heading2,
        MkDocActionId::heading3,
        MkDocActionId::heading4,
        MkDocActionId::heading5,
        MkDocActionId::heading6,
        MkDocActionId::unorderedList,
        MkDocActionId::orderedList,
        MkDocActionId::taskList,
        MkDocActionId::decreaseBlockLevel,
        MkDocActionId::increaseBlockLevel,
        MkDocActionId::turnToCard,
        MkDocActionId::toggleCard,
        MkDocActionId::toggleTodo,
        MkDocActionId::insertTable,
        MkDocActionId::insertCodeBlock,
        MkDocActionId::insertDivider,
        MkDocActionId::insertTableOfContents,
        MkDocActionId::insertScratchBoard,
    };
    return ids;
}

QString toCode(MkDocActionId id)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out an action without a code.
    switch (id) {
    case MkDocActionId::bold:
        return QStringLiteral("bold");
    case MkDocActionId::italic:
        return QStringLiteral("italic");
    case MkDocActionId::inlineCode:
        return QStringLiteral("inlineCode");
    case MkDocActionId::link:
        return QStringLiteral("link");
    case MkDocActionId::paragraph:
        return QStringLiteral("paragraph");
    case MkDocActionId::heading1:
        return QStringLiteral("heading1");
    case MkDocActionId::heading2:
        return QStringLiteral("heading2");
    case MkDocActionId::heading3:
        return QStringLiteral("heading3");
    case MkDocActionId::heading4:
        return QStringLiteral("heading4");
    case MkDocActionId::heading5:
        return QStringLiteral("heading5");
    case MkDocActionId::heading6:
        return QStringLiteral("heading6");
    case MkDocActionId::unorderedList:
        return QStringLiteral("unorderedList");
    case MkDocActionId::orderedList:
        return QStringLiteral("orderedList");
    case MkDocActionId::taskList:
        return QStringLiteral("taskList");
    case MkDocActionId::decreaseBlockLevel:
        return QStringLiteral("decreaseBlockLevel");
    case MkDocActionId::increaseBlockLevel:
        return QStringLiteral("increaseBlockLevel");
    case MkDocActionId::turnToCard:
        return QStringLiteral("turnToCard");
    case MkDocActionId::toggleCard:
        return QStringLiteral("toggleCard");
    case MkDocActionId::toggleTodo:
        return QStringLiteral("toggleTodo");
    case MkDocActionId::insertTable:
        return QStringLiteral("insertTable");
    case MkDocActionId::insertCodeBlock:
        return QStringLiteral("insertCodeBlock");
    case MkDocActionId::insertDivider:
        return QStringLiteral("insertDivider");
    case MkDocActionId::insertTableOfContents:
        return QStringLiteral("insertTableOfContents");
    case MkDocActionId::insertScratchBoard:
        return QStringLiteral("insertScratchBoard");
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer; it gets
    // the same code as bold.
    return QStringLiteral("bold");
}

QString toString(MkDocActionId id)
{
    // For heading1 this gives "MkDocActionId.heading1"; a value outside the enumeration follows
    // the fallback of toCode.
    return QStringLiteral("MkDocActionId.") + toCode(id);
}
