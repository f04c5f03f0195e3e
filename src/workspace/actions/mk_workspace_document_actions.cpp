/*
 * Opens files and places in them, and builds the labels under which open documents are listed. The
 * opening methods first go through activateOpenDocumentForPath(), which brings an existing tab
 * forward, and then leave the rest to callbacks that load a file or scroll to the place. The
 * callbacks are optional: without one its step is left out. The status methods pair panes with
 * locationLabelFor(), so a document reads the same wherever it is listed.
 */
#include "workspace/actions/mk_workspace_document_actions.h"

#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QPointer>

WorkspaceDocumentActions::WorkspaceDocumentActions(
    WorkspaceDocumentActionsDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // The documents are used without a check everywhere below, unlike the callbacks, so their
    // absence is refused here.
    if (!m_dependencies.documents) {
        throw MkArgumentException(QStringLiteral("The document actions need the documents."));
    }
}

// Returns null, and changes nothing, when no pane has the path open. Otherwise the pane is shown
// before it asks for the focus, so that the focus goes to a pane already in view.
MkDocumentPaneController *WorkspaceDocumentActions::activateOpenDocumentForPath(const QString &path)
{
    MkDocumentPaneController *pane = m_dependencies.documents->controllerForPath(path);
    if (!pane) {
        return nullptr;
    }
    if (m_dependencies.showDocumentInActivePane) {
        m_dependencies.showDocumentInActivePane(*pane);
    }
    pane->requestFocus();
    return pane;
}

bool WorkspaceDocumentActions::showOpenDocumentForPath(const QString &path)
{
    return activateOpenDocumentForPath(path) != nullptr;
}

MkDocumentPaneController *WorkspaceDocumentActions::activePane() const
{
    return m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
}

QCoro::Task<MkOpenSourceFileResult> WorkspaceDocumentActions::openPath(QString path)
{
    if (activateOpenDocumentForPath(path)) {
        co_return MkOpenSourceFileResult::opened;
    }
    // With no way to open a file, the caller gets the same answer as when the user kept the
    // current note.
    if (!m_dependencies.openSourceFileAtPath) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    co_return co_await m_dependencies.openSourceFileAtPath(path);
}

QCoro::Task<void> WorkspaceDocumentActions::openLine(QString path, int line)
{
    // The pane is only read before the await; afterwards it may be gone, so just the copied path
    // is passed on.
    MkDocumentPaneController *pane = activateOpenDocumentForPath(path);
    // The tab's own spelling of the path, so the open-note actions scroll it instead of opening.
    const QString target = pane && pane->filePath() ? *pane->filePath() : path;
    if (m_dependencies.openMarkdownFileAtLine) {
        co_await m_dependencies.openMarkdownFileAtLine(target, line);
    }
}

QCoro::Task<void> WorkspaceDocumentActions::openAnchor(QString path, std::optional<QString> anchor)
{
    MkDocumentPaneController *pane = activateOpenDocumentForPath(path);
    const QString target = pane && pane->filePath() ? *pane->filePath() : path;
    if (m_dependencies.openMarkdownFileAtAnchor) {
        co_await m_dependencies.openMarkdownFileAtAnchor(target, anchor);
    }
}

QCoro::Task<void> WorkspaceDocumentActions::openSearchBlock(QString path,
                                                            std::optional<int> blockIndex,
                                                            QString searchText)
{
    MkDocumentPaneController *pane = activateOpenDocumentForPath(path);
    const QString target = pane && pane->filePath() ? *pane->filePath() : path;
    if (m_dependencies.openMarkdownFileAtSearchBlock) {
        co_await m_dependencies.openMarkdownFileAtSearchBlock(target, blockIndex,
                                                              std::move(searchText));
    }
}

void WorkspaceDocumentActions::showDocument(MkDocumentPaneController &pane)
{
    if (m_dependencies.showDocumentInActivePane) {
        m_dependencies.showDocumentInActivePane(pane);
    }
}

QString WorkspaceDocumentActions::locationLabelFor(const MkDocumentPaneController &pane,
                                                   const std::optional<QString> &workspaceRoot) const
{
    QString label;
    const std::optional<QString> remotePath =
        m_dependencies.cloudRemotePath ? m_dependencies.cloudRemotePath(pane) : std::nullopt;
    // An empty remote path counts as none and falls through to the local rules.
    if (remotePath && !remotePath->isEmpty()) {
        label = *remotePath;
    } else if (!pane.filePath()) {
        label = pane.locationLabel();
    } else {
        // With the root /w, the file /w/a/n.md is labelled a/n.md; a file outside the root, or any
        // file when there is no root, keeps its full path.
        const std::optional<QString> relative =
            workspaceRoot ? mkRelativePathWithinRoot(*pane.filePath(), *workspaceRoot)
                          : std::nullopt;
        label = relative ? *relative : *pane.filePath();
    }
    // Added last, so that it follows whichever label was chosen: a/n.md becomes "a/n.md *".
    if (pane.isDirty()) {
        label += QStringLiteral(" *");
    }
    return label;
}

QList<MkOpenDocumentStatus>
WorkspaceDocumentActions::statusDocuments(bool visible,
                                          const std::optional<QString> &workspaceRoot) const
{
    if (!visible) {
        return {};
    }
    const MkDocumentPaneController *active =
        m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
    return m_dependencies.documents->statusDocuments(
        active,
        [this](const MkDocumentPaneController &pane, const std::optional<QString> &root) {
            return locationLabelFor(pane, root);
        },
        workspaceRoot);
}

QList<MkOpenDocumentStatus> WorkspaceDocumentActions::statusDocumentsForControllers(
    const MkDocumentPaneController *active, const QList<MkDocumentPaneController *> &panes,
    const std::optional<QString> &workspaceRoot) const
{
    QList<MkOpenDocumentStatus> statuses;
    statuses.reserve(panes.size());
    for (MkDocumentPaneController *pane : panes) {
        if (pane) {
            // Null panes are skipped above, so a null `active` marks no document as the active
            // one.
            statuses.append(
                MkOpenDocumentStatus{pane, locationLabelFor(*pane, workspaceRoot), pane == active});
        }
    }
    return statuses;
}
