/*
 * Opens three kinds of folder picker offscreen and checks what they list, show and return. One is
 * fed by a load callback, one by a cloud runtime client's cached and refreshed snapshots, and one
 * by OneDrive Graph requests. A base fixture owns the parent page and a list of pending listings;
 * derived fixtures reuse the page and the reading helpers but bring their own source. A test shows
 * a dialog, lets it ask for a folder, then answers, fails or releases that request. Rows, path and
 * buttons are read once the event loop has run, because answers reach the dialog through it.
 */
#include "cloud/providers/onedrive/onedrive_graph_fake.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/dialogs/mk_cloud_folder_picker_dialogs.h"
#include "foundation/mk_exceptions.h"
#include "cloud/workspace/support/mk_fake_cloud_runtime_client.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QCoroFuture>
#include <QLabel>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// The three folder pickers offscreen: navigation, what each shows while and after it lists,
// which listing wins, and what choosing gives.

namespace {

using PickerItems = QList<MkCloudProviderItem>;

// Sets the id, the name and the folder flag; other fields keep their defaults, which is enough for
// rows and navigation.
MkCloudProviderItem pickerFolder(const QString &id, const QString &name)
{
    MkCloudProviderItem item;
    item.id = id;
    item.name = name;
    item.isFolder = true;
    return item;
}

// Reads the names from the role Qt::UserRole + 1, not from the display text, so the dialog has to
// keep storing them under that role.
QStringList pickerRowNames(const MkFolderPickerDialog &dialog)
{
    QStringList names;
    for (int row = 0; row < dialog.folderList()->count(); ++row) {
        names.append(dialog.folderList()->item(row)->data(Qt::UserRole + 1).toString());
    }
    return names;
}

// What the dialog shows in its listing area.
QString pickerShown(const MkFolderPickerDialog &dialog)
{
    // Loading is tested first, so a pending listing is reported as such whatever the list or the
    // message label still holds.
    if (dialog.isLoading()) {
        return QStringLiteral("<loading>");
    }
    // isVisible() is true only once the dialog itself is shown, so callers must call show() first.
    // Without that, filled rows would be skipped and the message label read instead. Two rows come
    // back joined, as in "Notes,Archive".
    if (dialog.folderList()->isVisible()) {
        return pickerRowNames(dialog).join(QLatin1Char(','));
    }
    // Both an empty folder and a failed listing end up here, told apart by their text.
    return dialog.messageLabel()->text();
}

class MkCloudFolderPickerTest : public testing::Test
{
protected:
    MkCloudFolderPickerTest() : page(std::make_unique<QWidget>())
    {
        // The context is installed before a dialog is created with this page as its parent. The
        // locale is fixed to English because the tests compare literal texts such as "No folders
        // here".
        MkViewContext::install(page.get(), buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page->resize(900, 700);
        page->show();
    }

    // Every listing waits for the test to answer it.
    MkProviderFolderPickerDialog::LoadChildren heldListings()
    {
        return [this](QString itemId) -> QCoro::Task<PickerItems> {
            // Shared by the coroutine and the listings entry, so the promise outlives a destroyed
            // dialog and can still be answered later.
            auto promise = std::make_shared<QPromise<PickerItems>>();
            promise->start();
            // The position in this list is the call number that answer() and fail() take. The item
            // id is kept beside it so that a test can check which folder was asked for.
            listings.append({itemId, promise});
            const QFuture<PickerItems> answer = promise->future();
            const PickerItems items = co_await answer;
            co_return items;
        };
    }
    // ASSERT_LT returns from this helper alone: with a call number that was never issued, the
    // failure is recorded and the test itself goes on.
    void answer(int call, PickerItems items)
    {
        ASSERT_LT(call, listings.size());
        // The result has to be added before finish(), since a finished future ignores results that
        // come after it.
        listings[call].second->addResult(std::move(items));
        listings[call].second->finish();
        // The waiting coroutine resumes through the event loop and not inside finish(). The second
        // pass handles what the resumed code may have posted in turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void fail(int call, std::exception_ptr error)
    {
        ASSERT_LT(call, listings.size());
        // The stored exception is thrown again at the co_await in heldListings(), so it leaves the
        // callback and reaches the dialog as a failed load.
        listings[call].second->setException(error);
        listings[call].second->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    static void settle(MkFolderPickerDialog &dialog)
    {
        // Runs the event loop until loading ends, for at most 5000 ms. A timeout is recorded as a
        // failure but does not stop the caller. It suits listings that finish without help; one
        // that is still held would use up the whole wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isLoading(); }, 5000));
    }

    // Parent of the dialogs, yet not the one that deletes them: each test destroys its dialogs
    // before the fixture goes, and a destroyed child removes itself from its parent.
    std::unique_ptr<QWidget> page;
    QList<QPair<QString, std::shared_ptr<QPromise<PickerItems>>>> listings;
};

// Walks from the root into a folder and back. The listing count goes 1, 2, 3, so each move asks
// exactly once.
TEST_F(MkCloudFolderPickerTest, ParentFolderFollowsThePathAndTheLoading)
{
    MkProviderFolderPickerDialog dialog(QStringLiteral("root-id"), QStringLiteral("Dropbox"), heldListings(),
                                        page.get());
    dialog.show();
    // The root is requested by the time show() returns, before the event loop has run.
    ASSERT_EQ(listings.size(), 1);
    EXPECT_EQ(listings[0].first, QStringLiteral("root-id"));
    EXPECT_EQ(pickerShown(dialog), QStringLiteral("<loading>"));
    EXPECT_FALSE(dialog.parentFolderButton()->isEnabled());
    EXPECT_FALSE(dialog.useThisFolderButton()->isEnabled());
    EXPECT_EQ(dialog.parentFolderButton()->toolTip(), QStringLiteral("Parent folder"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose folder"));
    EXPECT_EQ(dialog.useThisFolderButton()->text(), QStringLiteral("Use this folder"));

    answer(0, {pickerFolder(QStringLiteral("a-id"), QStringLiteral("a"))});
    EXPECT_EQ(pickerShown(dialog), QStringLiteral("a"));
    // Loading is over, so the button is now off for the other reason: the root has no parent.
    EXPECT_FALSE(dialog.parentFolderButton()->isEnabled());
    EXPECT_TRUE(dialog.useThisFolderButton()->isEnabled());

    dialog.openFolder(QStringLiteral("a-id"), QStringLiteral("a"));
    ASSERT_EQ(listings.size(), 2);
    EXPECT_EQ(listings[1].first, QStringLiteral("a-id"));
    // The path already has a parent, but this picker keeps the button off until the listing
    // arrives. The path label does not wait and changes at once.
    EXPECT_FALSE(dialog.parentFolderButton()->isEnabled());
    EXPECT_EQ(dialog.pathLabel()->text(), QStringLiteral("Dropbox / a"));
    answer(1, {});
    EXPECT_TRUE(dialog.parentFolderButton()->isEnabled());
    EXPECT_EQ(pickerShown(dialog), QStringLiteral("No folders here"));

    // Going up asks for the root again instead of reusing the first answer. That third request is
    // never answered, so the dialog is destroyed while it is still loading.
    dialog.goUp();
    ASSERT_EQ(listings.size(), 3);
    EXPECT_EQ(listings[2].first, QStringLiteral("root-id"));
    EXPECT_EQ(dialog.pathLabel()->text(), QStringLiteral("Dropbox"));
}

TEST_F(MkCloudFolderPickerTest, TappingARowOpensItsFolder)
{
    MkProviderFolderPickerDialog dialog(QStringLiteral("root-id"), QStringLiteral("Root"), heldListings(),
                                        page.get());
    dialog.show();
    answer(0, {pickerFolder(QStringLiteral("x"), QStringLiteral("Notes")), pickerFolder(QStringLiteral("y"), QStringLiteral("Archive"))});
    // The provider's order is kept.
    EXPECT_EQ(pickerRowNames(dialog), (QStringList {QStringLiteral("Notes"), QStringLiteral("Archive")}));
    QListWidget *list = dialog.folderList();
    // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
    // the list widget. Row 1 is "Archive", which is why the next request must carry the id "y".
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(listings.size(), 2);
    EXPECT_EQ(listings[1].first, QStringLiteral("y"));
}

// At the root there are no folder names to join, so the label given to the constructor serves as
// both name and path. The empty listing does not prevent the choice.
TEST_F(MkCloudFolderPickerTest, ChoosingTheProviderRootGivesItsIdAndLabel)
{
    MkProviderFolderPickerDialog dialog(QStringLiteral("https://dav.example/dav/"), QStringLiteral("dav.example"),
                                        heldListings(), page.get());
    dialog.show();
    answer(0, {});
    dialog.useThisFolderButton()->click();
    ASSERT_TRUE(dialog.selection().has_value());
    EXPECT_EQ(*dialog.selection(), (MkCloudFolderSelection {QStringLiteral("https://dav.example/dav/"),
                                                            QStringLiteral("dav.example"),
                                                            QStringLiteral("dav.example")}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(MkCloudFolderPickerTest, AProviderFailureShowsItsTextAndTheFolderCanStillBeChosen)
{
    MkProviderFolderPickerDialog dialog(QStringLiteral("r"), QStringLiteral("Root"), heldListings(), page.get());
    dialog.show();
    answer(0, {pickerFolder(QStringLiteral("n"), QStringLiteral("Notes"))});
    dialog.openFolder(QStringLiteral("n"), QStringLiteral("Notes"));
    fail(1, std::make_exception_ptr(MkStateException(QStringLiteral("The folder is gone."))));
    EXPECT_EQ(pickerShown(dialog), QStringLiteral("The folder is gone."));
    // The folder's id and path are known from navigation alone, so a failed listing does not block
    // the choice here. The cloud picker is stricter.
    EXPECT_TRUE(dialog.useThisFolderButton()->isEnabled());
    dialog.useThisFolderButton()->click();
    ASSERT_TRUE(dialog.selection().has_value());
    EXPECT_EQ(*dialog.selection(), (MkCloudFolderSelection {QStringLiteral("n"), QStringLiteral("Notes"),
                                                            QStringLiteral("Root / Notes")}));
}

TEST_F(MkCloudFolderPickerTest, AListingThatArrivesAfterCancelChangesNothing)
{
    auto dialog = std::make_unique<MkProviderFolderPickerDialog>(QStringLiteral("r"), QStringLiteral("Root"),
                                                                 heldListings(), page.get());
    dialog->show();
    // Request 0 is still pending when the dialog is rejected.
    dialog->cancelButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    answer(0, {pickerFolder(QStringLiteral("n"), QStringLiteral("Notes"))});
    // Still loading, although request 0 has been answered: the closed dialog dropped the answer
    // without touching its state.
    EXPECT_TRUE(dialog->isLoading());
    EXPECT_FALSE(dialog->selection().has_value());
    dialog.reset();
    // The dialog is gone; a late answer has nothing to change.
    auto late = std::make_unique<MkProviderFolderPickerDialog>(QStringLiteral("r"), QStringLiteral("Root"),
                                                               heldListings(), page.get());
    late->show();
    late.reset();
    // Call number 1, because the list goes on counting across both dialogs of this test.
    answer(1, {});
}

// The cloud picker over a worker whose cache and refresh the test scripts.
class PickerRuntimeClient : public MkFakeCloudRuntimeClient
{
public:
    using MkFakeCloudRuntimeClient::MkFakeCloudRuntimeClient;

    QCoro::Task<std::optional<MkCloudDirectorySnapshot>> cachedDirectorySnapshot(QString path) override
    {
        if (noCache) {
            co_return std::nullopt;
        }
        // With the cache allowed, the snapshot comes from the folders and files put into the fake.
        std::optional<MkCloudDirectorySnapshot> cached = co_await MkFakeCloudRuntimeClient::cachedDirectorySnapshot(path);
        co_return cached;
    }
    QCoro::Task<MkCloudDirectorySnapshot> refreshDirectory(QString path, QString itemId) override
    {
        // Noted before the error check, so a refresh that fails still counts as attempted.
        refreshed.append(path);
        if (refreshError) {
            std::rethrow_exception(refreshError);
        }
        MkCloudDirectorySnapshot listing = co_await MkFakeCloudRuntimeClient::refreshDirectory(path, itemId);
        co_return listing;
    }

    // When true, no path has a cached snapshot and a listing can come only from
    // refreshDirectory().
    bool noCache = false;
    // Null by default, which lets refreshes through. Once set, it is thrown on every refresh until
    // a test replaces it.
    std::exception_ptr refreshError;
    // The refreshed paths in call order; the workspace root appears as an empty string.
    QStringList refreshed;
};

class MkCloudFolderPickerCloudTest : public MkCloudFolderPickerTest
{
protected:
    MkCloudFolderPickerCloudTest() : runtime(QStringLiteral("w1"), cache.path())
    {
        // The tree has four top folders, "a", "A", "b" and "c". "a" holds a second "b", which
        // contains two files and no folders, so equal names at different depths have to be told
        // apart by path.
        runtime.putFolder(QStringLiteral("a"), QStringLiteral("id-a"));
        runtime.putFolder(QStringLiteral("a/b"), QStringLiteral("id-b"));
        runtime.putFile(QStringLiteral("a/b/one.md"), QStringLiteral("id-1"), "1", QStringLiteral("e1"));
        runtime.putFile(QStringLiteral("a/b/two.md"), QStringLiteral("id-2"), "2", QStringLiteral("e2"));
        runtime.putFolder(QStringLiteral("b"), QStringLiteral("id-lower-b"));
        runtime.putFolder(QStringLiteral("A"), QStringLiteral("id-upper-a"));
        runtime.putFolder(QStringLiteral("c"), QStringLiteral("id-c"));
    }
    // Hands back a dialog that is already shown and has finished its first listing. Changes to the
    // runtime must therefore be made before this call to affect that listing.
    std::unique_ptr<MkCloudFolderPickerDialog> picker(bool refreshFromProvider)
    {
        auto dialog = std::make_unique<MkCloudFolderPickerDialog>(workspace, QStringLiteral("Dropbox"), runtime,
                                                                  refreshFromProvider, page.get());
        dialog->show();
        settle(*dialog);
        return dialog;
    }

    // Declared before runtime, whose constructor takes this path; members are built in this order
    // and destroyed in reverse, so the folder also outlives the client.
    QTemporaryDir cache;
    PickerRuntimeClient runtime;
    MkCloudWorkspaceConfig workspace {QStringLiteral("w1"), QStringLiteral("dropbox"), QStringLiteral("Notes"),
                                      QStringLiteral("ann"), QStringLiteral("acct"), QStringLiteral("root-id"),
                                      QString()};
};

TEST_F(MkCloudFolderPickerCloudTest, RemotePathsOfTheRootAndTwoLevelsDown)
{
    std::unique_ptr<MkCloudFolderPickerDialog> dialog = picker(false);
    // Sorted by lower-cased name: "a" and "A" tie and keep the listing's order.
    EXPECT_EQ(pickerRowNames(*dialog), (QStringList {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
                                                     QStringLiteral("c")}));
    // The remote path joins the folder names below the workspace root, without the "Dropbox"
    // label, so it is empty here, then "a", then "a/b".
    EXPECT_EQ(dialog->remotePath(), QString());
    dialog->openFolder(QStringLiteral("id-a"), QStringLiteral("a"));
    settle(*dialog);
    EXPECT_EQ(dialog->remotePath(), QStringLiteral("a"));
    dialog->openFolder(QStringLiteral("id-b"), QStringLiteral("b"));
    settle(*dialog);
    EXPECT_EQ(dialog->remotePath(), QStringLiteral("a/b"));
    // Files only: nothing to open, yet the choice names them.
    EXPECT_EQ(pickerShown(*dialog), QStringLiteral("No folders here"));
    dialog->useThisFolderButton()->click();
    ASSERT_TRUE(dialog->selection().has_value());
    EXPECT_EQ(*dialog->selection(),
              (MkCloudSaveFolderSelection {QStringLiteral("a/b"), QStringLiteral("id-b"),
                                           {QStringLiteral("one.md"), QStringLiteral("two.md")}}));
    // Cached listings were enough without a provider session.
    EXPECT_TRUE(runtime.refreshed.isEmpty());
}

TEST_F(MkCloudFolderPickerCloudTest, NamesSortIgnoringCase)
{
    // Taking out "a" with its contents leaves "A", "b" and "c", so no two names tie once
    // lower-cased.
    runtime.removeItem(QStringLiteral("a/b/one.md"));
    runtime.removeItem(QStringLiteral("a/b/two.md"));
    runtime.removeItem(QStringLiteral("a/b"));
    runtime.removeItem(QStringLiteral("a"));
    std::unique_ptr<MkCloudFolderPickerDialog> dialog = picker(false);
    EXPECT_EQ(pickerRowNames(*dialog), (QStringList {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(MkCloudFolderPickerCloudTest, ASignedInWorkspaceRefreshesAndFallsBackToTheCache)
{
    runtime.refreshError = std::make_exception_ptr(MkStateException(QStringLiteral("offline")));
    std::unique_ptr<MkCloudFolderPickerDialog> dialog = picker(true);
    // A list holding one empty string: the root was refreshed once. An empty list would mean that
    // no refresh was tried.
    EXPECT_EQ(runtime.refreshed, QStringList {QString()});
    // The four top folders come from the cached snapshot, as the refresh threw.
    EXPECT_EQ(pickerRowNames(*dialog).size(), 4);
    EXPECT_TRUE(dialog->useThisFolderButton()->isEnabled());
}

// One failure and the text the picker must show for it; name labels the row in a failing
// assertion.
struct CloudPickerErrorCase
{
    const char *name;
    std::exception_ptr error;
    QString shown;
};

// The text of a runtime exception is shown as it stands, while another exception type is replaced
// by a general sentence, so "internal" never reaches the user.
TEST_F(MkCloudFolderPickerCloudTest, AFailedListingWithoutCacheShowsItsMessageAndCannotBeChosen)
{
    const QList<CloudPickerErrorCase> cases = {
        {"runtime", std::make_exception_ptr(MkCloudWorkspaceRuntimeException(QStringLiteral("The worker stopped."))),
         QStringLiteral("The worker stopped.")},
        {"other", std::make_exception_ptr(MkStateException(QStringLiteral("internal"))),
         QStringLiteral("Could not load this Dropbox folder.")},
    };
    runtime.noCache = true;
    for (const CloudPickerErrorCase &errorCase : cases) {
        runtime.refreshError = errorCase.error;
        // No refresh is requested here, yet with nothing cached the picker has to call
        // refreshDirectory() anyway, which is how refreshError reaches it.
        std::unique_ptr<MkCloudFolderPickerDialog> dialog = picker(false);
        EXPECT_EQ(pickerShown(*dialog), errorCase.shown) << errorCase.name;
        // A choice in this picker includes the names of the files in the folder, and a failed
        // listing cannot supply them.
        EXPECT_FALSE(dialog->useThisFolderButton()->isEnabled()) << errorCase.name;
    }
}

// Graph listings held until the test lets them through, or failed outright.
class MkCloudFolderPickerOneDriveTest : public MkCloudFolderPickerTest
{
protected:
    MkCloudFolderPickerOneDriveTest()
    {
        // The drive holds "Notes" with "Sub" inside it, and a file beside "Notes" that shows
        // whether listings leave files out.
        fake.put({QStringLiteral("f1"), QStringLiteral("Notes"), QString::fromLatin1(OneDriveGraphFake::kRoot), true});
        fake.put({QStringLiteral("f2"), QStringLiteral("Sub"), QStringLiteral("f1"), true});
        fake.put({QStringLiteral("x1"), QStringLiteral("readme.md"), QString::fromLatin1(OneDriveGraphFake::kRoot), false,
                  "hello"});
        OneDriveGraphServiceOptions options = fake.options();
        // The runner wraps the requests that the service hands to it. It reads both switches anew
        // for each request, so a test can let the first listings through and hold later ones.
        options.requestRunner = MkCloudProviderRequestRunner(
            [this](MkCloudProviderRequestRunner::Request request) -> QCoro::Task<void> {
                if (runnerFailure) {
                    std::rethrow_exception(runnerFailure);
                }
                if (holdRequests) {
                    auto gate = std::make_shared<QPromise<void>>();
                    gate->start();
                    // Gates are numbered in the order in which requests arrive, and that number is
                    // what release() takes.
                    gates.append(gate);
                    const QFuture<void> released = gate->future();
                    co_await released;
                }
                // The real request starts only after its gate opens, so a held one has not yet
                // reached the fake.
                co_await request();
            });
        graph = std::make_unique<OneDriveGraphService>(QStringLiteral("client-1"), options);
        identity.accountName = QStringLiteral("ann@example.com");
        identity.driveId = QString::fromLatin1(OneDriveGraphFake::kDrive);
        identity.driveName = QStringLiteral("OneDrive");
        // The root carries the fake's own root id, so the first listing finds the items put under
        // it above.
        identity.root = pickerFolder(QString::fromLatin1(OneDriveGraphFake::kRoot), QStringLiteral("root"));
    }
    void release(int gate)
    {
        // The index is not checked, so a test waits until gates has the expected size before it
        // releases one. The held request goes on when the event loop next runs.
        gates[gate]->finish();
    }

    MkManualClock clock {MkClock::system().now()};
    OneDriveGraphFake fake {clock};
    std::unique_ptr<OneDriveGraphService> graph;
    OneDriveIdentity identity;
    bool holdRequests = false;
    std::exception_ptr runnerFailure;
    QList<std::shared_ptr<QPromise<void>>> gates;
};

TEST_F(MkCloudFolderPickerOneDriveTest, ListsOnlyFoldersAndChoosesTheShownPath)
{
    MkOneDriveFolderPickerDialog dialog(*graph, fake.session(), identity, page.get());
    dialog.show();
    settle(dialog);
    // "readme.md" also lies in the root but gets no row.
    EXPECT_EQ(pickerRowNames(dialog), QStringList {QStringLiteral("Notes")});
    dialog.openFolder(QStringLiteral("f1"), QStringLiteral("Notes"));
    settle(dialog);
    EXPECT_EQ(pickerRowNames(dialog), QStringList {QStringLiteral("Sub")});
    dialog.useThisFolderButton()->click();
    ASSERT_TRUE(dialog.selection().has_value());
    // The path starts with the drive name "OneDrive", not with the root item's own name, "root".
    EXPECT_EQ(*dialog.selection(), (MkCloudFolderSelection {QStringLiteral("f1"), QStringLiteral("Notes"),
                                                            QStringLiteral("OneDrive / Notes")}));
}

// Two listings overlap and finish in reverse order; the one for the folder on screen has to win,
// not the one that ends last.
TEST_F(MkCloudFolderPickerOneDriveTest, GoingUpWhileAListingLoadsShowsTheParentsListing)
{
    MkOneDriveFolderPickerDialog dialog(*graph, fake.session(), identity, page.get());
    dialog.show();
    settle(dialog);
    dialog.openFolder(QStringLiteral("f1"), QStringLiteral("Notes"));
    settle(dialog);
    // Set only now, so the listings of the root and of "Notes" have passed without a gate and the
    // next request gets gate 0.
    holdRequests = true;
    dialog.openFolder(QStringLiteral("f2"), QStringLiteral("Sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gates.size() == 1; }, 5000));
    // Still enabled while loading: the user may go back up at once.
    EXPECT_TRUE(dialog.parentFolderButton()->isEnabled());
    dialog.goUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gates.size() == 2; }, 5000));
    // Gate 1 belongs to "Notes", asked for by goUp(); gate 0 is the earlier request for "Sub".
    release(1);
    settle(dialog);
    EXPECT_EQ(pickerRowNames(dialog), QStringList {QStringLiteral("Sub")});
    // The older listing of "Sub" (empty) arrives last and is dropped.
    release(0);
    // A fixed wait, because a dropped listing changes nothing that could be waited for.
    QTest::qWait(200);
    EXPECT_FALSE(dialog.isLoading());
    EXPECT_EQ(pickerRowNames(dialog), QStringList {QStringLiteral("Sub")});
    EXPECT_EQ(dialog.pathLabel()->text(), QStringLiteral("OneDrive / Notes"));
}

TEST_F(MkCloudFolderPickerOneDriveTest, AnErrorOutsideGraphShowsAndClearsTheSpinner)
{
    // Thrown by the runner before the request starts, so no Graph reply is involved. It must be
    // set before the dialog is shown, as that first listing is the one that fails.
    runnerFailure = std::make_exception_ptr(MkStateException(QStringLiteral("No permit for this request.")));
    MkOneDriveFolderPickerDialog dialog(*graph, fake.session(), identity, page.get());
    dialog.show();
    settle(dialog);
    EXPECT_EQ(pickerShown(dialog), QStringLiteral("No permit for this request."));
    EXPECT_TRUE(dialog.useThisFolderButton()->isEnabled());
}

} // namespace
