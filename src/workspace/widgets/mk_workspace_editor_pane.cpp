/*
 * Stacks a tab strip, a file banner and a document editor, and passes each new set of inputs down
 * to them. The host's tab actions are adapted on the way, because the strip's callbacks carry just
 * a document while some actions also need the pane's index. The editor is borrowed: the pane puts
 * it into its own layout while showing it, and another pane may take it over at any rebuild.
 */
#include "workspace/widgets/mk_workspace_editor_pane.h"

#include "ui/note_editor/mk_document_pane_editor.h"
#include "workspace/widgets/mk_document_tab_strip.h"

#include <QVBoxLayout>

WorkspaceEditorPane::WorkspaceEditorPane(QWidget *parent)
    : QWidget(parent)
    , m_tabStrip(new DocumentTabStrip(this))
    , m_banner(new ExternalFileBanner(this))
    , m_editorHost(new QWidget(this))
    , m_editorLayout(new QVBoxLayout(m_editorHost))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabStrip);
    layout->addWidget(m_banner);
    layout->addWidget(m_editorHost, 1);
    m_editorLayout->setContentsMargins(kEditorMargin, kEditorMargin, kEditorMargin,
                                       kEditorMargin);
    m_tabStrip->hide();
    setCursor(Qt::IBeamCursor);
}

void WorkspaceEditorPane::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    const int index = m_inputs.paneIndex;
    const WorkspaceEditorTabActions &actions = m_inputs.actions;

    DocumentTabStrip::Inputs strip;
    strip.documents = m_inputs.documents;
    // The action and the index are captured by value, so the callback does not depend on m_inputs,
    // which the next rebuild replaces.
    strip.onSelect = [show = actions.showInPane, index](MkDocumentPaneController *pane) {
        if (show) {
            show(pane, index);
        }
    };
    strip.onClose = actions.close;
    strip.onCloseOthers = actions.closeOthers;
    strip.onCloseAll = actions.closeAll;
    strip.onNewTab = [newTab = actions.newTabAfter, index](MkDocumentPaneController *pane) {
        if (newTab) {
            newTab(pane, index);
        }
    };
    // Wrapped only when set. A lambda around an empty action would still make a non-empty
    // callback, and the strip could not tell that the move is unavailable.
    if (actions.moveToOtherPane) {
        strip.onMoveToOtherPane = [move = actions.moveToOtherPane,
                                   index](MkDocumentPaneController *pane) { move(pane, index); };
    }
    strip.onSplitDown = actions.splitDown;
    strip.leading = m_inputs.leading;
    strip.trailing = m_inputs.trailing;
    strip.compact = m_inputs.compact;
    m_tabStrip->setInputs(std::move(strip));
    m_tabStrip->setVisible(m_inputs.showTabStrip && !m_inputs.documents.isEmpty());

    m_banner->setDiscardConfirmation(m_inputs.confirmDiscard);
    m_banner->setPane(m_inputs.controller);

    // An unchanged editor is left untouched in the layout, which keeps its focus and scroll
    // position through a rebuild.
    if (m_editor != m_inputs.editor) {
        // The parent test fails when the other pane has already taken the editor; hiding it then
        // would blank that pane.
        if (m_editor && m_editor->parentWidget() == m_editorHost) {
            m_editorLayout->removeWidget(m_editor);
            m_editor->hide();
        }
        m_editor = m_inputs.editor;
        if (m_editor) {
            // Adding the editor to this layout also makes it a child of m_editorHost, which takes
            // it away from its former parent.
            m_editorLayout->addWidget(m_editor);
            m_editor->show();
        }
    }
}
