/*
 * Builds the document half of a workspace page over a temporary folder and gives tests short ways
 * to open, edit and inspect notes. The controllers need one another in a circle, so most links are
 * lambdas that look the other object up when called; that lets the constructor create them one
 * after another. Opening goes through the document actions or the session to the panes in
 * `documents`, while answers and messages pass through the public lists that a test fills or
 * reads. Destruction runs roughly in the reverse order of creation.
 */
#include "workspace/support/mk_workspace_harness.h"

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_time.h"

#include <QCoroFuture>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Hands over the addresses of both objects, so they must outlive the factory. The harness ensures
// this by declaring them before it: members are built in that order and destroyed in reverse.
MkWorkspaceDocumentPaneFactoryDependencies factoryDependencies(MkEditorServices &services,
                                                               MkWorkspacePageSettings &settings)
{
    MkWorkspaceDocumentPaneFactoryDependencies dependencies;
    dependencies.services = &services;
    dependencies.settings = &settings;
    return dependencies;
}

} // namespace

// Reads that start from now on wait for this promise; a read already past the check in loadText is
// not affected.
void MkHoldableAppAssets::hold()
{
    m_held = std::make_shared<QPromise<void>>();
    m_held->start();
}

// Finishes the promise first, which wakes the waiting reads, then drops it so that later reads go
// straight through. Does nothing when no hold is in place.
void MkHoldableAppAssets::release()
{
    if (m_held) {
        m_held->finish();
        m_held.reset();
    }
}

QCoro::Task<QString> MkHoldableAppAssets::loadText(QString key) const
{
    if (m_held) {
        // The local future keeps the shared state alive for the waiting read after release() has
        // dropped the promise.
        const QFuture<void> released = m_held->future();
        co_await released;
    }
    co_return co_await MkFakeAppAssets::loadText(key);
}

MkWorkspaceHarness::MkWorkspaceHarness(std::chrono::milliseconds configLockTimeout)
    : factory(factoryDependencies(services, settings)),
      documents([this] { return factory.create(); },
                [this](MkDocumentPaneController &pane) { factory.dispose(pane); }, factory.create()),
      configStore(MkAppConfigLocations::fixed(m_folder.filePath(QStringLiteral("exe")),
                                              m_folder.filePath(QStringLiteral("config"))),
                  MkSafeFileOperations::instance(), MkClock::system(), configLockTimeout),
      scopes([this] { return viewModel.activeLocalWorkspace(); })
{
    services.clipboard = &clipboard;
    services.fileDialogs = &fileDialogs;
    QDir().mkpath(root());
    QDir().mkpath(outside());
    QDir().mkpath(m_folder.filePath(QStringLiteral("exe")));
    QDir().mkpath(m_folder.filePath(QStringLiteral("config")));
    // The same workspace goes into the view model and the stored configuration, so both name "ws"
    // as the active one from the start. The update is waited for, so a test finds it stored.
    const MkWorkspaceConfig workspace(kWorkspaceId, QStringLiteral("Root"), root());
    viewModel.setLocalWorkspaces(kWorkspaceId, {workspace});
    mkWaitFor(configStore.update([workspace](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.localWorkspaces = QList<MkWorkspaceConfig>{workspace};
        changes.lastActiveLocalWorkspaceId = std::optional<QString>(kWorkspaceId);
        return config.copyWith(changes);
    }));

    OpenedNoteActionsDependencies opened;
    // `split` is still null here, because it needs the opened-note actions for its own callback.
    // The lambda reads the member when called, so it must not run before `split` is made below.
    opened.activePane = [this] { return split->activeController(); };
    opened.confirmUnsavedChanges = [this]() -> QCoro::Task<NoteCloseDecision> {
        ++confirmations;
        // With one scripted answer, the first question takes it and a second one gets cancel,
        // while `confirmations` reaches 2. Cancel as the fallback means an unexpected question
        // never discards or saves by itself.
        co_return decisions.isEmpty() ? NoteCloseDecision::cancel : decisions.takeFirst();
    };
    opened.workspaceRoot = [this] { return std::optional<QString>(root()); };
    opened.showMessage = [this](const QString &message) { messages.append(message); };
    opened.trackedSave = [this](MkDocumentPaneController &pane,
                                MkDocumentSaveAttempt attempt) -> QCoro::Task<std::optional<bool>> {
        // The hook is looked up at each save, so a test can set it after the harness is built.
        // Without one the attempt is left untouched and the answer is nullopt.
        if (!trackedSave) {
            co_return std::nullopt;
        }
        co_return co_await trackedSave(pane, std::move(attempt));
    };
    opened.recordRecentFile = [this](const QString &path) {
        // The path is recorded against the pane that is active when the hook runs; without an
        // active pane nothing is recorded.
        if (MkDocumentPaneController *active = split->activeController()) {
            MkStartedTask<void> recording(session->recordRecentFile(*active, path));
        }
    };
    openedNoteActions = std::make_unique<OpenedNoteActions>(std::move(opened));

    // `mounted` is passed as a question, not a value, so a test can flip it midway and have the
    // controllers see the change.
    split = std::make_unique<WorkspaceEditorSplitController>(
        documents, [this] { return mounted; },
        [this](QString path) { return openedNoteActions->openSourceFileAtPath(std::move(path)); });

    WorkspaceDocumentActionsDependencies actions;
    actions.documents = &documents;
    actions.activePane = [this] { return split->activeController(); };
    actions.showDocumentInActivePane = [this](MkDocumentPaneController &pane) {
        split->showDocumentInActivePane(pane);
    };
    actions.openSourceFileAtPath = [this](QString path) {
        return openedNoteActions->openSourceFileAtPath(std::move(path));
    };
    actions.openMarkdownFileAtLine = [this](QString path, int line) {
        return openedNoteActions->openMarkdownFileAtLine(std::move(path), line);
    };
    documentActions = std::make_unique<WorkspaceDocumentActions>(std::move(actions));

    MkWorkspaceSurfaceControllerDependencies surfaceDependencies;
    surfaceDependencies.isMounted = [this] { return mounted; };
    surfaceDependencies.activePane = [this] { return split->activeController(); };
    surfaceDependencies.documentActions = [this] { return documentActions.get(); };
    surfaceDependencies.openedNoteActions = [this] { return openedNoteActions.get(); };
    surfaceDependencies.viewModel = [this] { return &viewModel; };
    surfaceDependencies.reviewSession = [this] { return &reviewSession; };
    surfaceDependencies.createPane = [this] { return factory.create(); };
    surfaceDependencies.disposePane = [this](MkDocumentPaneController &pane) {
        factory.dispose(pane);
    };
    surfaceDependencies.showMessage = [this](const QString &message) { messages.append(message); };
    // This callback and the next reach `session`, which is created last, so neither may be called
    // before the constructor ends.
    surfaceDependencies.closeDocument = [this](MkDocumentPaneController &pane) {
        return session->closeDocument(pane);
    };
    surfaceDependencies.hasSinglePristineDocument = [this] {
        return session->hasSinglePristineDocument();
    };
    surfaceDependencies.confirmReturn =
        [this](QString message) -> QCoro::Task<std::optional<NoteCloseDecision>> {
        returnQuestions.append(message);
        // The message is recorded even when no answer is left. An entry may itself be nullopt,
        // which lets a test dismiss one question and answer the next.
        co_return returnDecisions.isEmpty() ? std::nullopt : returnDecisions.takeFirst();
    };
    surface = std::make_unique<MkWorkspaceSurfaceController>(std::move(surfaceDependencies));

    MkWorkspaceDocumentSessionDependencies sessionDependencies;
    sessionDependencies.isMounted = [this] { return mounted; };
    sessionDependencies.documents = &documents;
    // Unlike the getters around it, this is a plain pointer taken now. The split must therefore
    // exist before the session and be destroyed after it.
    sessionDependencies.split = split.get();
    sessionDependencies.documentActions = [this] { return documentActions.get(); };
    sessionDependencies.openedNoteActions = [this] { return openedNoteActions.get(); };
    sessionDependencies.cloudDocumentOpenController = [this] { return cloudDocumentOpenController; };
    sessionDependencies.reviewWorkspaceActions = [this] { return &reviewActions; };
    sessionDependencies.scopeController = &scopes;
    sessionDependencies.viewModel = &viewModel;
    sessionDependencies.configStore = &configStore;
    sessionDependencies.surfaceController = [this] { return surface.get(); };
    sessionDependencies.showMessage = [this](const QString &message) { messages.append(message); };
    // The session gets the object that `assets` points to at this moment. Change or hold that
    // object in a test; pointing `assets` at another one later does not reach the session.
    sessionDependencies.assets = assets;
    session = std::make_unique<MkWorkspaceDocumentSessionController>(std::move(sessionDependencies));
}

// The session goes first because it holds plain pointers to the split and the documents. The panes
// are disposed of once their users are gone, and the last settling gives queued work its turn
// while the factory, services and stores still exist.
MkWorkspaceHarness::~MkWorkspaceHarness()
{
    session.reset();
    surface.reset();
    documentActions.reset();
    split.reset();
    documents.dispose();
    mkSettleEvents();
}

// Missing parent folders are created, so "sub/x.md" also makes "sub" below the root. A failed
// write is reported as a test failure, but the path is still returned.
QString MkWorkspaceHarness::writeNote(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = QDir(root()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(mkWriteTestFile(path, bytes));
    return path;
}

QString MkWorkspaceHarness::writeOutside(const QString &name, const QByteArray &bytes) const
{
    const QString path = QDir(outside()).filePath(name);
    EXPECT_TRUE(mkWriteTestFile(path, bytes));
    return path;
}

void MkWorkspaceHarness::openInActivePane(const QString &path)
{
    mkWaitFor(documentActions->openPath(path));
    mkSettleEvents();
}

// The result of the open is not used; the pane is found afterwards by its path, so `path` must be
// in the form under which the documents controller knows the file.
MkDocumentPaneController &MkWorkspaceHarness::openInNewTab(const QString &path)
{
    mkWaitFor(session->openFileInNewTab(path));
    mkSettleEvents();
    MkDocumentPaneController *pane = documents.controllerForPath(path);
    EXPECT_NE(pane, nullptr);
    return *pane;
}

// The pane becomes dirty through a real edit, not a flag, so a test that compares the text
// afterwards must allow for the leading "edit ".
void MkWorkspaceHarness::makeDirty(MkDocumentPaneController &pane)
{
    mkTypeAtNoteStart(pane, QStringLiteral("edit "));
    EXPECT_TRUE(pane.isDirty());
}

// Loads from the store at each call, so it shows what was written and not the view model's copy.
MkWorkspaceConfig MkWorkspaceHarness::storedWorkspace()
{
    const MkAppConfig config = mkWaitFor(configStore.load());
    for (const MkWorkspaceConfig &workspace : config.localWorkspaces()) {
        if (workspace.id() == kWorkspaceId) {
            return workspace;
        }
    }
    // Marks the test as failed and returns an empty entry, so the caller's remaining checks still
    // run.
    ADD_FAILURE() << "the workspace is not stored";
    return {};
}
