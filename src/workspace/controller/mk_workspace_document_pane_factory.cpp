/*
 * Builds editor panes set up from the current page settings and unhooks them again before they go.
 * create reads the settings once, connects the pane to the cloud actions, key handlers and change
 * callback, and gives ownership to the caller. dispose takes those connections away and shuts the
 * pane down, but does not delete it.
 */
#include "workspace/controller/mk_workspace_document_pane_factory.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "workspace/controller/mk_workspace_page_settings.h"

#include <QPointer>

MkWorkspaceDocumentPaneFactory::MkWorkspaceDocumentPaneFactory(
    MkWorkspaceDocumentPaneFactoryDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // create dereferences both without a further check, so a factory lacking either must never
    // come into being. The other dependencies used here may be empty.
    if (!m_dependencies.services || !m_dependencies.settings) {
        throw MkArgumentException(QStringLiteral("The pane factory needs services and settings."));
    }
}

std::unique_ptr<MkDocumentPaneController> MkWorkspaceDocumentPaneFactory::create()
{
    const MkWorkspacePageSettings::Values &settings = m_dependencies.settings->values();
    // The settings are read at this moment; a pane made earlier is not updated from here.
    auto pane = std::make_unique<MkDocumentPaneController>(
        *m_dependencies.services, settings.rawOutlineRules, MkTimerFactory::system(),
        m_dependencies.safeFiles ? *m_dependencies.safeFiles : MkSafeFileOperations::instance());
    pane->setSpellCheckEnabled(settings.spellCheckEnabled, false);
    pane->setAutoPairMarkdownSyntaxEnabled(settings.autoPairMarkdownSyntaxEnabled, false);
    pane->setAutoPairMarkdownSyntaxSymbols(settings.autoPairMarkdownSyntaxSymbols, false);
    pane->setAutoCorrectTypingEnabled(settings.autoCorrectTypingEnabled, false);
    pane->setContextMenuPreferences(settings.contextMenuPreferences);
    pane->setLookupUrlTemplate(settings.lookupUrlTemplate);
    pane->setOnlineSearchUrlTemplate(settings.onlineSearchUrlTemplate);
    pane->setMediaStorage(settings.mediaStorageMode, settings.mediaStoragePath);

    // Media beside a cloud note go through the cloud workspace; for every other pane the cloud
    // actions answer unhandled and the pane stores the medium itself.
    QPointer<MkDocumentPaneController> target(pane.get());
    // The lookup function is copied into the writer, so the writer does not reach back into this
    // factory. It is called for each medium, which lets the cloud actions appear or vanish during
    // the pane's life.
    std::function<MkCloudWorkspaceActions *()> cloudActions = m_dependencies.cloudWorkspaceActions;
    pane->setRelativeMediaWriter(
        [target, cloudActions](QByteArray bytes, QString mimeType,
                               QString fileName) -> QCoro::Task<MkRelativeMediaWriteResult> {
            MkCloudWorkspaceActions *actions = cloudActions ? cloudActions() : nullptr;
            // The pane is held weakly because the writer is stored in that same pane. With no
            // actions or no pane left, the default result is returned.
            if (!actions || !target) {
                co_return MkRelativeMediaWriteResult{};
            }
            co_return co_await actions->writeTrackedRelativeMedia(*target, std::move(bytes),
                                                                  std::move(fileName),
                                                                  std::move(mimeType));
        });

    pane->setKeymap(settings.resolvedKeymap);
    // Handlers are installed only when supplied; otherwise the pane keeps whatever it has by
    // default.
    if (m_dependencies.keyCommandPendingHandler) {
        pane->setKeyCommandPendingHandler(m_dependencies.keyCommandPendingHandler);
    }
    if (m_dependencies.workspaceKeyCommandHandler) {
        pane->setWorkspaceKeyCommandHandler(m_dependencies.workspaceKeyCommandHandler);
    }
    if (m_dependencies.viewImageRequestHandler) {
        pane->setViewImageRequestHandler(m_dependencies.viewImageRequestHandler);
    }
    if (m_dependencies.paneChanged) {
        // Passing this as the receiver ties the connection to the factory, which is how dispose
        // can find and remove it without keeping a handle.
        connect(pane.get(), &MkDocumentPaneController::changed, this, m_dependencies.paneChanged);
    }
    return pane;
}

void MkWorkspaceDocumentPaneFactory::dispose(MkDocumentPaneController &pane)
{
    // The cloud controller is detached first, while the pane still has its handlers and has not
    // been disposed.
    if (MkCloudDocumentOpenController *open = m_dependencies.cloudDocumentOpenController
                                                  ? m_dependencies.cloudDocumentOpenController()
                                                  : nullptr) {
        open->detach(pane);
    }
    pane.setRelativeMediaWriter({});
    // create sets neither this resolver nor the link opener below; both are cleared here so that
    // callbacks installed later do not stay behind.
    pane.setAsyncResourcePathResolver({});
    pane.setAsyncMarkdownLinkOpener({});
    pane.setKeyCommandPendingHandler({});
    pane.setWorkspaceKeyCommandHandler({});
    // Comes before the pane's own disposal, so a change signalled during it no longer reaches
    // paneChanged. Only connections to this factory are cut; other listeners keep theirs.
    disconnect(&pane, nullptr, this, nullptr);
    pane.dispose();
}
