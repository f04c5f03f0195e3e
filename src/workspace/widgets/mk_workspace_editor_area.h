#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "workspace/widgets/mk_external_file_banner.h"
#include "workspace/widgets/mk_workspace_editor_tab_actions.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class MkDocumentPaneController;
class MkDocumentPaneEditor;
class MkHorizontalSplitDivider;
class QVBoxLayout;
class WorkspaceEditorPane;
class WorkspaceEditorSplitController;

// The centre of the workspace window while a document is shown: one editor pane, or two panes
// one above the other with a draggable divider between them. It keeps no state of its own:
// which documents each pane holds, the active pane and the divider's place belong to the split
// controller, and every tab action is a callback of the host.
//
// A persistent view: the page hands it new inputs with setInputs whenever it rebuilds, and the
// area changes only what differs. It keeps one editor widget per open document, so neither a
// rebuild nor moving a tab to the other pane makes a new one, and focus and scroll offsets stay.
class WorkspaceEditorArea final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the area's use of it: the area reads the panes' controllers, the
        // fraction and the resizing flag, and drives the divider and pane activation through it.
        WorkspaceEditorSplitController *splitController = nullptr;
        QList<MkOpenDocumentStatus> primaryDocuments;
        QList<MkOpenDocumentStatus> secondaryDocuments;
        // The area hands the panes move-to-other-pane only while split, split-down only while
        // not.
        WorkspaceEditorTabActions actions;
        // For the upper pane's tab strip in the compact layout.
        QPointer<QWidget> leading;
        QPointer<QWidget> trailing;
        // How the banner asks before a reload drops unsaved edits; the dialog when empty.
        ExternalFileBanner::DiscardConfirmation confirmDiscard;
    };

    explicit WorkspaceEditorArea(QWidget *parent = nullptr);
    ~WorkspaceEditorArea() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // Pane 1 exists once the area was first split.
    WorkspaceEditorPane *pane(int index) const;
    MkHorizontalSplitDivider *divider() const { return m_divider; }
    // The editor kept for the document, none when it has none.
    MkDocumentPaneEditor *editorFor(const MkDocumentPaneController *controller) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MkDocumentPaneEditor *ensureEditor(MkDocumentPaneController *controller);
    void dropUnusedEditors();
    bool isSplit() const;

    Inputs m_inputs;
    QVBoxLayout *m_layout;
    std::array<WorkspaceEditorPane *, 2> m_panes{};
    MkHorizontalSplitDivider *m_divider;
    QHash<const MkDocumentPaneController *, QPointer<MkDocumentPaneEditor>> m_editors;
};
