#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkDocumentPaneController;
class MkDocumentsController;
enum class MkOpenSourceFileResult;

// What the document actions are handed by the composition root.
struct WorkspaceDocumentActionsDependencies
{
    // Must outlive the actions.
    MkDocumentsController *documents = nullptr;
    // The active pane of the editor split.
    std::function<MkDocumentPaneController *()> activePane;
    std::function<void(MkDocumentPaneController &pane)> showDocumentInActivePane;
    // The opened-note actions' opens into the active pane, which ask about unsaved changes.
    std::function<QCoro::Task<MkOpenSourceFileResult>(QString path)> openSourceFileAtPath;
    std::function<QCoro::Task<void>(QString path, std::optional<QString> anchor)>
        openMarkdownFileAtAnchor;
    std::function<QCoro::Task<void>(QString path, std::optional<int> blockIndex,
                                    QString searchText)>
        openMarkdownFileAtSearchBlock;
    std::function<QCoro::Task<void>(QString path, int line)> openMarkdownFileAtLine;
    // A pane's remote path while it shows a cloud note, else none.
    std::function<std::optional<QString>(const MkDocumentPaneController &pane)> cloudRemotePath;
};

// Opens a file, or a place in one, reusing the tab that already shows it, and labels the open
// documents for the status bar and the tab menus. Interface thread.
class WorkspaceDocumentActions : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceDocumentActions(WorkspaceDocumentActionsDependencies dependencies,
                                      QObject *parent = nullptr);

    // The active pane of the editor split, none without one.
    MkDocumentPaneController *activePane() const;
    // Shows the open pane of `path` in the active pane, else opens the file there; cancelled
    // when the user kept the current note or there is nothing to open it in.
    QCoro::Task<MkOpenSourceFileResult> openPath(QString path);
    // Shows and focuses the open pane of `path`; whether there was one.
    bool showOpenDocumentForPath(const QString &path);
    // Zero-based source line.
    QCoro::Task<void> openLine(QString path, int line);
    QCoro::Task<void> openAnchor(QString path, std::optional<QString> anchor);
    // `searchText`, when not empty, is marked in the opened note.
    QCoro::Task<void> openSearchBlock(QString path, std::optional<int> blockIndex,
                                      QString searchText = {});
    void showDocument(MkDocumentPaneController &pane);

    // Empty unless the document surface is shown.
    QList<MkOpenDocumentStatus> statusDocuments(bool visible,
                                                const std::optional<QString> &workspaceRoot) const;
    QList<MkOpenDocumentStatus>
    statusDocumentsForControllers(const MkDocumentPaneController *active,
                                  const QList<MkDocumentPaneController *> &panes,
                                  const std::optional<QString> &workspaceRoot) const;
    // The remote path of a cloud note, else the path inside the root, else the full path or the
    // pane's own label; " *" while it has unsaved changes.
    QString locationLabelFor(const MkDocumentPaneController &pane,
                             const std::optional<QString> &workspaceRoot) const;

private:
    MkDocumentPaneController *activateOpenDocumentForPath(const QString &path);

    WorkspaceDocumentActionsDependencies m_dependencies;
};
