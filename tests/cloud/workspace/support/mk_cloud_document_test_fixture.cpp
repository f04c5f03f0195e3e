/*
 * Supplies document panes, a cache folder and an open controller whose callbacks write to lists
 * the test can inspect. SetUp fills the shared services, makes the first pane and only then the
 * controller; openNote writes a cache file and sends it through that controller. Callbacks look up
 * the panes and the active pointer at call time, so a test may add panes or switch the active one
 * later. TearDown releases things in dependency order.
 */
#include "mk_cloud_document_test_fixture.h"

#include "mk_cloud_actions_test_fixture.h"

template <typename Base>
void MkCloudDocumentTestFixtureOver<Base>::SetUp()
{
    Base::SetUp();
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("cache")));
    // Both pointers have to be in place before makePane, which constructs each pane from these
    // services.
    services.fileDialogs = &dialogs;
    services.pluginRegistrationController = &plugins;
    runtime = std::make_unique<MkFakeCloudRuntimeClient>(kWorkspace, folder.filePath(QStringLiteral("cache")));
    active = &makePane();
    open = std::make_unique<MkCloudDocumentOpenController>(operations());
}

template <typename Base>
void MkCloudDocumentTestFixtureOver<Base>::TearDown()
{
    // The base goes first because what it built may still point at the open controller. That
    // controller goes before the panes, since its callbacks hand out pointers to them.
    Base::TearDown();
    open.reset();
    for (const std::unique_ptr<MkDocumentPaneController> &pane : panes) {
        pane->dispose();
    }
    panes.clear();
    mkSettleEvents();
}

template <typename Base>
MkDocumentPaneController &MkCloudDocumentTestFixtureOver<Base>::makePane()
{
    // Panes are held by pointer, so references returned earlier stay valid when the vector grows.
    panes.push_back(std::make_unique<MkDocumentPaneController>(services));
    return *panes.back();
}

template <typename Base>
MkCloudDocumentOpenOperations MkCloudDocumentTestFixtureOver<Base>::operations()
{
    MkCloudDocumentOpenOperations ops;
    ops.activeController = [this] { return active; };
    // Paths are compared exactly; the first pane with that file wins, and null means no pane has
    // it.
    ops.controllerForPath = [this](const QString &path) -> MkDocumentPaneController * {
        for (const std::unique_ptr<MkDocumentPaneController> &pane : panes) {
            if (pane->filePath() == path) {
                return pane.get();
            }
        }
        return nullptr;
    };
    // Showing is only noted: `active` does not change, so a test that needs the switch makes it
    // itself.
    ops.showDocumentInActivePane = [this](MkDocumentPaneController &pane) { shown.append(&pane); };
    ops.confirmCloseIfDirty = [this](MkDocumentPaneController &pane) -> QCoro::Task<bool> {
        // A clean pane is approved without an entry. A dirty one is listed and gets
        // `confirmAnswer`, so the list counts the questions a user would have seen.
        if (pane.isDirty()) {
            confirmations.append(&pane);
        }
        co_return !pane.isDirty() || confirmAnswer;
    };
    // The pane is neither disposed nor removed here; it stays in `panes` until TearDown.
    ops.closeController = [this](MkDocumentPaneController &pane) { closed.append(&pane); };
    ops.onTrackedRemotePathsChanged = [this](const QSet<QString> &paths) {
        // Stored before the hook runs, so the hook sees its own set as the last entry.
        published.append(paths);
        if (onPublished) {
            onPublished(paths);
        }
    };
    ops.bindCloudDocument = [this](MkDocumentPaneController &pane, bool on) {
        bindings.append({&pane, on});
        if (onBind) {
            onBind(pane, on);
        }
    };
    return ops;
}

template <typename Base>
QString MkCloudDocumentTestFixtureOver<Base>::writeCache(const QString &fileName, const QByteArray &bytes)
{
    const QString path = folder.filePath(QStringLiteral("cache/") + fileName);
    EXPECT_TRUE(mkWriteTestFile(path, bytes));
    return path;
}

template <typename Base>
MkCloudCachedFile MkCloudDocumentTestFixtureOver<Base>::fileAt(const QString &cachePath,
                                                               const QString &remotePath,
                                                             const QString &itemId, std::optional<QString> eTag)
{
    return {cachePath, kWorkspace, kAccount, itemId, remotePath.section(u'/', -1), remotePath,
            std::move(eTag), QStringLiteral("text/markdown")};
}

template <typename Base>
MkCloudCachedFile MkCloudDocumentTestFixtureOver<Base>::openNote(const QString &remotePath,
                                                                 const QString &itemId,
                                                               const QByteArray &bytes, const QString &eTag)
{
    QString name = remotePath;
    name.replace(u'/', u'_');
    // Slashes become underscores and the tag leads: "/Notes/a.md" at "e1" is cached as
    // "e1-_Notes_a.md", so a new tag gets a new file instead of overwriting the old one.
    const MkCloudCachedFile file = fileAt(writeCache(eTag + u'-' + name, bytes), remotePath, itemId, eTag);
    EXPECT_TRUE(mkWaitFor(open->openInActiveTab(file)));
    return file;
}

template <typename Base>
QString MkCloudDocumentTestFixtureOver<Base>::textOf(const MkDocumentPaneController &pane)
{
    return pane.captureSaveAttempt().source;
}

// The member bodies live in this source file, so a further base needs its own instantiation here.
template class MkCloudDocumentTestFixtureOver<testing::Test>;
template class MkCloudDocumentTestFixtureOver<CloudActionsTest>;
