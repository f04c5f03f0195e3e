/*
 * Runs a real workspace page in a test window, with fake platform services and a configuration
 * written to temporary storage. The constructor writes the notes and the configuration and fills
 * `arguments` and `services`; a test may alter these before `create` builds the page from them.
 * Start-up is split in two: `create` shows the page, and `completeFirstFrame` completes the shared
 * first-frame object and waits for the restore. Callbacks record what happened in the fixture's
 * lists and counters.
 */
#include "workspace/support/mk_workspace_page_fixture.h"

#include "config/mk_app_config_store.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "foundation/mk_async.h"
#include "persistence/mk_app_storage_paths.h"
#include "theme/mk_app_themes.h"
#include "ui/app/mk_completion.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <QCoroTimer>

namespace {

// The condition is tested before the deadline, so one that already holds gives true even with a
// zero timeout, and it gets a last test after the final sleep. Sleeping through the coroutine
// keeps the event loop running meanwhile.
QCoro::Task<bool> pageFixtureEventually(std::function<bool()> condition,
                                        std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            co_return false;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    co_return true;
}

} // namespace

MkWorkspacePageFixture::MkWorkspacePageFixture()
    : firstFrame(std::make_shared<MkCompletion>())
{
    window.resize(1200, 800);
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Creating "sub" also creates the "notes" root above it, which the write of a.md needs.
    QDir().mkpath(path(QStringLiteral("sub")));
    mkWriteTestFile(path(QStringLiteral("a.md")), "# A\n\nApple text.\n");
    mkWriteTestFile(path(QStringLiteral("sub/b.md")), "# B\n\nBee text.\n");
    MkAppConfig::Changes changes;
    changes.localWorkspaces = QList<MkWorkspaceConfig>{workspace()};
    changes.lastActiveLocalWorkspaceId = std::optional<QString>(workspace().id());
    changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
    changes.documentAutosaveEnabled = false;
    storeConfig(changes);

    arguments.firstFrame = firstFrame;
    arguments.onWorkspaceRestored = [this] { ++restored; };
    // The services hold the addresses of fixture members, so the page must be gone before those
    // members are destroyed.
    services.fileDialogs = &dialogs;
    services.windowManager = &windowManager;
    services.androidDocuments = &androidDocuments;
    services.configLocations = configLocations();
    services.documentsFolder = storage.documentsFolder();
    services.shutdownLogger = [this]() -> QCoro::Task<void> {
        ++loggerShutdowns;
        co_return;
    };
    services.onBuilt = [this](MkWorkspacePage &, const QString &member) { built.append(member); };
    services.onDisposed = [this](const QString &step) { disposed.append(step); };
}

// The page is deleted here and not left to its parent window: the window is declared before the
// fakes and the recording lists, so it is destroyed after them, and the page would outlive what it
// uses.
MkWorkspacePageFixture::~MkWorkspacePageFixture()
{
    destroyPage();
    window.hide();
    settle();
}

QString MkWorkspacePageFixture::path(const QString &relative) const
{
    return QDir(root()).filePath(relative);
}

MkWorkspaceConfig MkWorkspacePageFixture::workspace() const
{
    return MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("Notes"), root());
}

// The roaming half comes from the program's own lookup, which `storage` has redirected, so the
// page and the fixture's own stores share one configuration.
MkAppConfigLocations MkWorkspacePageFixture::configLocations() const
{
    return MkAppConfigLocations::fixed(storage.executableFolder(),
                                       MkAppStoragePaths::roamingDataRootSync());
}

// Writes through a store of its own and waits for it, so a page created afterwards starts from the
// changed configuration.
void MkWorkspacePageFixture::storeConfig(const MkAppConfig::Changes &changes)
{
    MkAppConfigStore store(configLocations());
    mkWaitFor(store.update([changes](const MkAppConfig &config) { return config.copyWith(changes); }));
}

MkAppConfig MkWorkspacePageFixture::storedConfig()
{
    MkAppConfigStore store(configLocations());
    return mkWaitFor(store.load());
}

void MkWorkspacePageFixture::create()
{
    // Each page waits for a first frame of its own.
    restored = 0;
    firstFrame = std::make_shared<MkCompletion>();
    arguments.firstFrame = firstFrame;
    page = new MkWorkspacePage(arguments, services, &window);
    // Connected after construction, so a message shown within the page's constructor is not
    // recorded.
    QObject::connect(page, &MkWorkspacePage::messageShown,
                     [this](const QString &message) { messages.append(message); });
    layout->addWidget(page);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
}

void MkWorkspacePageFixture::completeFirstFrame()
{
    firstFrame->complete();
    // Exactly one restore is expected. A second call would make `restored` 2, the condition would
    // stay false, and the assertion would fail at the timeout. `create` resets the count for this
    // reason.
    ASSERT_TRUE(waitUntil([this] { return page->isStartupFinished() && restored == 1; }));
    settle();
}

// Deleting null does nothing, so a test can call this itself and the destructor can call it again.
void MkWorkspacePageFixture::destroyPage()
{
    delete page;
    page = nullptr;
    settle();
}

bool mkPageTestWaitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout)
{
    return mkWaitFor(pageFixtureEventually(std::move(condition), timeout));
}

bool MkWorkspacePageFixture::waitUntil(std::function<bool()> condition,
                                       std::chrono::milliseconds timeout)
{
    return mkPageTestWaitUntil(std::move(condition), timeout);
}

void MkWorkspacePageFixture::settle()
{
    // Deferred deletions are sent explicitly, since processEvents alone may leave them pending.
    // Several rounds are run because handling one event can post another; work that needs more
    // rounds or a timer calls for `waitUntil`.
    for (int round = 0; round < 6; ++round) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
