// The document session's help documents: the welcome note, the quick start and the Markdown
// reference, opened read-only from the application's assets, one tab each.

#include "workspace/controller/mk_workspace_document_session_controller.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "help/mk_help_document_backings.h"
#include "logging/mk_app_logger.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"

// Order matters here: the split controller makes the pane the selected tab first, then the
// surface, if there is one, turns to the document page, and focus is asked for last, when the pane
// is the one on view.
void MkWorkspaceDocumentSessionController::showOnDocumentPage(MkDocumentPaneController &pane)
{
    // A document that sits in the other pane is moved into the active one, not just selected where
    // it is.
    m_dependencies.split->showDocumentInActivePane(pane);
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->showDocumentPage();
    }
    pane.requestFocus();
}

// The identity is looked up before and after the load, because the load suspends and another
// request can open the same document meanwhile. Once loaded, the backing is either handed to a
// pane or closed on the way out.
QCoro::Task<void> MkWorkspaceDocumentSessionController::openHelpDocument(QString identity,
                                                                        HelpDocumentLoad load,
                                                                        QString loadErrorMessage)
{
    if (MkDocumentPaneController *shown = m_dependencies.documents->controllerForIdentity(identity)) {
        showOnDocumentPage(*shown);
        co_return;
    }
    // The session can be destroyed during any co_await below, so self is tested before a member is
    // touched again.
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    std::shared_ptr<MkHelpDocumentBacking> backing;
    try {
        backing = co_await load();
    } catch (...) {
        // A thrown error is only logged here. The backing stays null, so it then takes the same
        // path as a load that returned nothing.
        MkAppLogger::error(QStringLiteral("Could not load the help document ") + identity
                               + QStringLiteral(": ") + mkExceptionText(std::current_exception()),
                           QStringLiteral("help"));
    }
    if (!backing) {
        if (self && isMounted() && m_dependencies.showMessage) {
            m_dependencies.showMessage(loadErrorMessage);
        }
        co_return;
    }
    if (!self || !isMounted()) {
        // Nobody is left to show the document, so the backing just loaded is closed rather than
        // dropped.
        co_await backing->close();
        co_return;
    }
    // It may have been opened elsewhere while it loaded.
    if (MkDocumentPaneController *shown = m_dependencies.documents->controllerForIdentity(identity)) {
        // The tab already open has a backing of its own, so this second one is closed.
        co_await backing->close();
        if (self && isMounted()) {
            showOnDocumentPage(*shown);
        }
        co_return;
    }
    QPointer<MkDocumentPaneController> pane(&m_dependencies.documents->openTargetController());
    // The tab takes its place before the open is awaited; the pane is held by QPointer because it
    // may be closed during that wait.
    m_dependencies.split->showDocumentInActivePane(*pane);
    const MkDocumentBackingSnapshot snapshot = backing->snapshot();
    co_await pane->openSourceDocumentBacking(backing, snapshot, MkDocTypes::markdown());
    if (!self || !isMounted() || !pane) {
        co_return;
    }
    // The user may have changed tab or page during the open, so the document is brought forward
    // again. Its tab already exists and is simply selected.
    showOnDocumentPage(*pane);
}

namespace {

// Built outside the coroutines: GCC 12 miscompiles lambdas inside co_await expressions.
template <typename Backing, typename Load>
std::function<QCoro::Task<std::shared_ptr<MkHelpDocumentBacking>>()> helpDocumentLoad(Load load)
{
    // The closure must outlive the coroutine it starts, since load is read from it;
    // openHelpDocument keeps it in its own frame. The co_return converts the concrete backing
    // pointer to the base type.
    return [load]() -> QCoro::Task<std::shared_ptr<MkHelpDocumentBacking>> {
        std::shared_ptr<Backing> loaded = co_await load();
        co_return loaded;
    };
}

} // namespace

QCoro::Task<void> MkWorkspaceDocumentSessionController::openWelcome(QString displayName,
                                                                   QString loadErrorMessage)
{
    // A local shared pointer lets the closure hold the assets itself instead of reaching through
    // the session, which may go away during the load.
    const std::shared_ptr<const MkAppAssets> assets = m_dependencies.assets;
    auto load = helpDocumentLoad<WelcomeDocumentBacking>(
        [displayName, assets] { return WelcomeDocumentBacking::load(displayName, assets); });
    co_await openHelpDocument(WelcomeDocumentBacking::kIdentity, std::move(load),
                              std::move(loadErrorMessage));
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::openQuickStart(QString displayName,
                                                                      QString languageCode,
                                                                      QString loadErrorMessage)
{
    const std::shared_ptr<const MkAppAssets> assets = m_dependencies.assets;
    auto load = helpDocumentLoad<QuickStartDocumentBacking>([displayName, languageCode, assets] {
        return QuickStartDocumentBacking::load(displayName, languageCode, assets);
    });
    // The identity follows the language code, unlike the single constant of the welcome note, so
    // the tab lookup depends on the language asked for.
    co_await openHelpDocument(QuickStartDocumentBacking::identityForLanguageCode(languageCode),
                              std::move(load), std::move(loadErrorMessage));
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::openMarkdownReference(
    QString displayName, QString languageCode, QString loadErrorMessage)
{
    const std::shared_ptr<const MkAppAssets> assets = m_dependencies.assets;
    auto load = helpDocumentLoad<MarkdownReferenceDocumentBacking>(
        [displayName, languageCode, assets] {
            return MarkdownReferenceDocumentBacking::load(displayName, languageCode, assets);
        });
    co_await openHelpDocument(
        MarkdownReferenceDocumentBacking::identityForLanguageCode(languageCode), std::move(load),
        std::move(loadErrorMessage));
}
