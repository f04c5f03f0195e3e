#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "workspace/widgets/mk_external_file_banner.h"
#include "workspace/widgets/mk_workspace_editor_tab_actions.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class DocumentTabStrip;
class MkDocumentPaneController;
class MkDocumentPaneEditor;
class QVBoxLayout;

// One editor pane of the editor area, from top to bottom: the tab strip of its tab group, the
// external-file banner while the open file is out of step with the disk, and the editor of the
// pane's active document. A persistent view: the area hands it new inputs on every rebuild.
class WorkspaceEditorPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kEditorMargin = 4;

    struct Inputs
    {
        MkDocumentPaneController *controller = nullptr;
        QList<MkOpenDocumentStatus> documents;
        // 0 for the upper pane, 1 for the lower one.
        int paneIndex = 0;
        bool showTabStrip = false;
        // The split layout gives no split-down, the single pane no move to the other pane.
        WorkspaceEditorTabActions actions;
        QPointer<QWidget> leading;
        QPointer<QWidget> trailing;
        bool compact = false;
        // The editor of `controller`; the area keeps one per document, so a page build never
        // makes a new one.
        MkDocumentPaneEditor *editor = nullptr;
        ExternalFileBanner::DiscardConfirmation confirmDiscard;
    };

    explicit WorkspaceEditorPane(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    DocumentTabStrip *tabStrip() const { return m_tabStrip; }
    ExternalFileBanner *banner() const { return m_banner; }
    MkDocumentPaneEditor *editor() const { return m_editor; }

private:
    Inputs m_inputs;
    DocumentTabStrip *m_tabStrip;
    ExternalFileBanner *m_banner;
    QWidget *m_editorHost;
    QVBoxLayout *m_editorLayout;
    QPointer<MkDocumentPaneEditor> m_editor;
};
