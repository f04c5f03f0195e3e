/*
 * Translates key command ids into dotted text codes through one switch of fixed literals. It holds
 * no state, and each id listed has a code of its own.
 */
#include "key_commands/mk_key_command_id.h"

// The codes are written out rather than derived from the enumerator names, and the two differ in
// form: editorEnterEditMode gives "editor.view.enterEditMode", with a middle part the name lacks,
// while workspaceSave gives "workspace.save". Renaming an enumerator therefore leaves its code
// alone, whereas editing a literal changes what callers receive. A new id needs its own case here,
// with a code not used by another.
QString toCode(MkKeyCommandId id)
{
    // There is no default label, so a compiler with switch warnings enabled can report an
    // enumerator that has no case.
    switch (id) {
    case MkKeyCommandId::editorEnterEditMode:
        return QStringLiteral("editor.view.enterEditMode");
    case MkKeyCommandId::editorScrollDown:
        return QStringLiteral("editor.view.scrollDown");
    case MkKeyCommandId::editorScrollUp:
        return QStringLiteral("editor.view.scrollUp");
    case MkKeyCommandId::editorPageDown:
        return QStringLiteral("editor.view.pageDown");
    case MkKeyCommandId::editorPageUp:
        return QStringLiteral("editor.view.pageUp");
    case MkKeyCommandId::editorScrollTop:
        return QStringLiteral("editor.view.scrollTop");
    case MkKeyCommandId::editorScrollBottom:
        return QStringLiteral("editor.view.scrollBottom");
    case MkKeyCommandId::workspaceNewFile:
        return QStringLiteral("workspace.newFile");
    case MkKeyCommandId::workspaceOpenFile:
        return QStringLiteral("workspace.openFile");
    case MkKeyCommandId::workspaceSave:
        return QStringLiteral("workspace.save");
    case MkKeyCommandId::workspaceCloseActiveNote:
        return QStringLiteral("workspace.closeActiveNote");
    case MkKeyCommandId::workspaceNewTab:
        return QStringLiteral("workspace.newTab");
    case MkKeyCommandId::workspacePreviousTab:
        return QStringLiteral("workspace.previousTab");
    case MkKeyCommandId::workspaceNextTab:
        return QStringLiteral("workspace.nextTab");
    case MkKeyCommandId::workspaceAppendUntitledToDailyNote:
        return QStringLiteral("workspace.appendUntitledToDailyNote");
    case MkKeyCommandId::workspaceOpenTodayDailyNote:
        return QStringLiteral("workspace.openTodayDailyNote");
    case MkKeyCommandId::workspaceFileSearch:
        return QStringLiteral("workspace.fileSearch");
    case MkKeyCommandId::workspaceToggleSplit:
        return QStringLiteral("workspace.toggleSplit");
    case MkKeyCommandId::workspaceFocusNextSplitPane:
        return QStringLiteral("workspace.focusNextSplitPane");
    case MkKeyCommandId::workspaceToggleLeftPanel:
        return QStringLiteral("workspace.toggleLeftPanel");
    case MkKeyCommandId::workspaceToggleRightPanel:
        return QStringLiteral("workspace.toggleRightPanel");
    // The digit belongs to the code and is not a running count: the left panels use 1 to 3, the
    // right ones 8, 9 and 0.
    case MkKeyCommandId::workspaceOpenLeftPanel1:
        return QStringLiteral("workspace.openLeftPanel1");
    case MkKeyCommandId::workspaceOpenLeftPanel2:
        return QStringLiteral("workspace.openLeftPanel2");
    case MkKeyCommandId::workspaceOpenLeftPanel3:
        return QStringLiteral("workspace.openLeftPanel3");
    case MkKeyCommandId::workspaceOpenRightPanel8:
        return QStringLiteral("workspace.openRightPanel8");
    case MkKeyCommandId::workspaceOpenRightPanel9:
        return QStringLiteral("workspace.openRightPanel9");
    case MkKeyCommandId::workspaceOpenRightPanel0:
        return QStringLiteral("workspace.openRightPanel0");
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum; the
    // caller then gets a null string, for which isEmpty() is true.
    return {};
}
