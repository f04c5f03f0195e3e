/*
 * Checks the workspace switcher and the chooser for adding a workspace at two levels. Some tests
 * build a dialog straight from a list of choices and the model, call chooseRow() or removeRow()
 * and read chosen() back. Others call build() and start a coroutine of the actions; where it opens
 * a dialog, the test waits for it under the page, answers it and then awaits the coroutine. Both
 * levels share the fixture's model and page, while the registry goes through a store that counts
 * loads and can be told to fail. A test that needs a different dependency installs it before
 * build().
 */
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/workspace/dialogs/mk_workspace_switcher_dialog.h"
#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "cloud/workspace/support/mk_cloud_actions_test_fixture.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// The workspace switcher and the add-workspace chooser offscreen, alone and through the actions.

namespace {

// A choice carries a local or a cloud workspace; this helper and the next each fill one side and
// leave the other null. Tests read the filled side back from chosen() to see which kind of row was
// picked.
MkWorkspaceChoice switcherLocal(const MkWorkspaceConfig &workspace)
{
    return MkWorkspaceChoice {workspace, std::nullopt};
}

MkWorkspaceChoice switcherCloud(const MkCloudWorkspaceConfig &workspace)
{
    return MkWorkspaceChoice {std::nullopt, workspace};
}

// The registry file store; its loads counted and, when asked, failing.
class SwitcherCountingStore : public MkCloudWorkspaceStore
{
public:
    using MkCloudWorkspaceStore::MkCloudWorkspaceStore;

    // The body is a coroutine, so the stored exception does not leave the call itself but reaches
    // whoever awaits the task. The count goes up before the failure check, so a failing load
    // counts too: with failure set, one attempt leaves loads at 1 and the file is not read.
    QCoro::Task<MkCloudWorkspaceRegistry> load() override
    {
        ++loads;
        if (failure) {
            std::rethrow_exception(failure);
        }
        MkCloudWorkspaceRegistry loaded = co_await MkCloudWorkspaceStore::load();
        co_return loaded;
    }

    int loads = 0;
    // Null means that loads read the file. Once set it stays, so later loads fail with the same
    // exception as well.
    std::exception_ptr failure;
};

class MkWorkspaceSwitcherTest : public CloudActionsTest
{
protected:
    void SetUp() override
    {
        CloudActionsTest::SetUp();
        page = std::make_unique<QWidget>();
        MkViewContext::install(page.get(), buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page->resize(900, 700);
        page->show();
        // Creates the folder behind notes but not the one behind gone; that difference makes one
        // local row available and the other not.
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("notes"))));
        configStore = std::make_unique<MkAppConfigStore>(MkAppConfigLocations::fixed(
            root.filePath(QStringLiteral("program")), root.filePath(QStringLiteral("config"))));
        store = std::make_unique<SwitcherCountingStore>(*configStore);
        // The lambda hands out raw pointers, so page and store stay owned by the fixture and must
        // exist when it runs. Agreeing to close with true lets a switch go ahead, and
        // closeRequests shows whether it got as far as asking.
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.currentContext = [this]() -> QObject * { return page.get(); };
            dependencies.cloudWorkspaceStore = store.get();
            dependencies.closeAllDocumentsForWorkspaceSwitch = [this]() -> QCoro::Task<bool> {
                ++closeRequests;
                co_return true;
            };
        };
    }

    // Turns the event loop for up to 5 seconds until a child of the wanted type is visible. The
    // search starts at page, which the dependencies give as the current context. A timeout is
    // recorded as a failure but does not end the test, and the result may then be null, which is
    // why callers assert on it before use.
    template <typename Dialog>
    Dialog *shownDialog()
    {
        Dialog *dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = page->findChild<Dialog *>();
            return dialog != nullptr && dialog->isVisible();
        }, 5000));
        return dialog;
    }

    static QWidget *rowWidget(const MkWorkspaceSwitcherDialog &dialog, int row)
    {
        return dialog.list()->itemWidget(dialog.list()->item(row));
    }

    std::unique_ptr<QWidget> page;
    std::unique_ptr<MkAppConfigStore> configStore;
    // Built on *configStore, so it is declared after it and destroyed before it.
    std::unique_ptr<SwitcherCountingStore> store;
    int closeRequests = 0;
    // Member initializers run after the base class is constructed, so root can already be used
    // here.
    MkWorkspaceConfig notes {QStringLiteral("l1"), QStringLiteral("Notes"), root.filePath(QStringLiteral("notes"))};
    MkWorkspaceConfig gone {QStringLiteral("l2"), QStringLiteral("Gone"), root.filePath(QStringLiteral("gone"))};
};

TEST_F(MkWorkspaceSwitcherTest, WithoutWorkspacesItSaysSoAndOffersOnlyClose)
{
    // Without choices there is no list widget at all: list() is null, and code that walks the rows
    // has to check for that first.
    MkWorkspaceSwitcherDialog dialog({}, model, page.get());
    ASSERT_NE(dialog.emptyLabel(), nullptr);
    EXPECT_EQ(dialog.emptyLabel()->text(), QStringLiteral("No workspaces added"));
    EXPECT_EQ(dialog.list(), nullptr);
    ASSERT_EQ(dialog.buttons()->buttons().size(), 1);
    EXPECT_EQ(dialog.buttons()->standardButton(dialog.buttons()->buttons().first()), QDialogButtonBox::Close);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Switch workspace"));
}

TEST_F(MkWorkspaceSwitcherTest, ALocalWorkspaceWhoseFolderIsGoneIsUnavailable)
{
    model.setCloudWorkspaces(std::nullopt, {});
    MkWorkspaceSwitcherDialog dialog({switcherLocal(notes), switcherLocal(gone)}, model, page.get());
    const QLabel *subtitle = rowWidget(dialog, 1)->findChild<QLabel *>(QStringLiteral("workspaceSwitcherSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), gone.rootDirectory() + QStringLiteral("\nUnavailable"));
    EXPECT_FALSE(dialog.list()->item(1)->flags().testFlag(Qt::ItemIsEnabled));
    // Choosing an unavailable row is ignored, so chosen() stays empty and the same dialog still
    // accepts row 0 afterwards.
    dialog.chooseRow(1);
    EXPECT_FALSE(dialog.chosen().has_value());
    EXPECT_EQ(rowWidget(dialog, 0)->findChild<QLabel *>(QStringLiteral("workspaceSwitcherSubtitle"))->text(),
              notes.rootDirectory());
    dialog.chooseRow(0);
    ASSERT_TRUE(dialog.chosen().has_value());
    ASSERT_TRUE(dialog.chosen()->choice.localWorkspace.has_value());
    EXPECT_EQ(dialog.chosen()->choice.localWorkspace->id(), notes.id());
    EXPECT_EQ(dialog.chosen()->action, MkWorkspaceEntryAction::activate);
}

TEST_F(MkWorkspaceSwitcherTest, WithACloudWorkspaceActiveNoLocalRowIsActive)
{
    // The model keeps the local id beside the active cloud id w1, and the cloud one wins. Clearing
    // the cloud id at the end of the test makes the local row active again without setting it a
    // second time.
    model.setLocalWorkspaces(notes.id(), {notes}, true, true);
    model.setCloudWorkspaces(QStringLiteral("w1"), workspaces);
    EXPECT_FALSE(switcherLocal(notes).isActive(model));
    EXPECT_TRUE(switcherCloud(workspaces.at(0)).isActive(model));
    EXPECT_FALSE(switcherCloud(workspaces.at(1)).isActive(model));
    MkWorkspaceSwitcherDialog dialog({switcherLocal(notes), switcherCloud(workspaces.at(0)), switcherCloud(workspaces.at(1))},
                                     model, page.get());
    QList<bool> marked;
    for (int row = 0; row < 3; ++row) {
        marked.append(rowWidget(dialog, row)->findChild<QLabel *>(QStringLiteral("workspaceSwitcherActiveMark")) != nullptr);
    }
    // The list stands in parentheses because the macro would otherwise take the commas between the
    // braces as separators of its arguments.
    EXPECT_EQ(marked, (QList<bool> {false, true, false}));
    EXPECT_TRUE(dialog.list()->item(1)->isSelected());
    // "<account> · <provider root>".
    EXPECT_EQ(switcherCloud(workspaces.at(0)).subtitle(),
              QStringLiteral("someone \u00B7 ") + workspaces.at(0).displayRootPath());

    model.setActiveCloudWorkspaceId(std::nullopt);
    EXPECT_TRUE(switcherLocal(notes).isActive(model));
}

TEST_F(MkWorkspaceSwitcherTest, OnlyCloudRowsOfferRemoval)
{
    MkWorkspaceSwitcherDialog dialog({switcherLocal(notes), switcherCloud(workspaces.at(0))}, model, page.get());
    EXPECT_EQ(rowWidget(dialog, 0)->findChild<QToolButton *>(QStringLiteral("workspaceSwitcherMenu")), nullptr);
    QToolButton *menuButton = rowWidget(dialog, 1)->findChild<QToolButton *>(QStringLiteral("workspaceSwitcherMenu"));
    ASSERT_NE(menuButton, nullptr);
    EXPECT_EQ(menuButton->toolTip(), QStringLiteral("Show menu"));
    ASSERT_NE(menuButton->menu(), nullptr);
    const QList<QAction *> items = menuButton->menu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->text(), QStringLiteral("Remove workspace"));
    // A local row has no menu, and asking for its removal directly is ignored as well, so chosen()
    // is still empty when the cloud row's menu entry is triggered.
    dialog.removeRow(0);
    EXPECT_FALSE(dialog.chosen().has_value());
    items.first()->trigger();
    ASSERT_TRUE(dialog.chosen().has_value());
    EXPECT_EQ(dialog.chosen()->action, MkWorkspaceEntryAction::remove);
    EXPECT_EQ(dialog.chosen()->choice.cloudWorkspace, workspaces.at(0));
}

TEST_F(MkWorkspaceSwitcherTest, TheListGrowsWithItsRowsUpToSixtyPercentOfTheScreen)
{
    // A row takes 88 pixels and the list may fill 60 % of the screen height, which is 480 of 800.
    // Twenty rows would want 1760 and get 480, while three want 264 and get it in full.
    EXPECT_EQ(MkWorkspaceSwitcherDialog::listHeight(20, 800), 480);
    EXPECT_EQ(MkWorkspaceSwitcherDialog::listHeight(1, 800), 88);
    EXPECT_EQ(MkWorkspaceSwitcherDialog::listHeight(3, 800), 264);
    // A screen so low that 60 % is under one row still shows one.
    EXPECT_EQ(MkWorkspaceSwitcherDialog::listHeight(5, 100), 88);

    QList<MkWorkspaceChoice> twenty;
    for (int index = 0; index < 20; ++index) {
        twenty.append(switcherCloud(cloudActionsTestWorkspace(QStringLiteral("c%1").arg(index), QStringLiteral("webdav"))));
    }
    // The last argument gives the screen height, so the result does not depend on the machine's
    // screen. The row itself is measured too, because the height calculation holds just as long as
    // a row really is 88 high.
    MkWorkspaceSwitcherDialog many(twenty, model, page.get(), 800);
    EXPECT_EQ(many.list()->height(), 480);
    EXPECT_EQ(many.list()->width(), 440);
    EXPECT_EQ(many.list()->visualItemRect(many.list()->item(0)).height(), 88);
    MkWorkspaceSwitcherDialog one({switcherLocal(notes)}, model, page.get(), 800);
    EXPECT_EQ(one.list()->height(), 88);
}

TEST_F(MkWorkspaceSwitcherTest, ChoosingTheActiveRowChangesNothing)
{
    build();
    model.setCloudWorkspaces(QStringLiteral("w2"), workspaces);
    // The file and the model get the same active workspace, since the switcher loads the file
    // while the active row is judged by the model. The id is an optional inside an optional, which
    // can tell "not given" from "given as null"; here both levels are set.
    mkWaitFor(store->update([this](const MkCloudWorkspaceRegistry &registry) {
        return registry.copyWith(workspaces, std::make_optional(std::optional<QString>(QStringLiteral("w2"))));
    }));
    // The coroutine waits for the dialog's answer, so it is started here and awaited after
    // chooseRow(). Awaiting it at once would block on a choice that nobody makes.
    QCoro::Task<void> switching = actions->showWorkspaceSwitcher();
    MkWorkspaceSwitcherDialog *dialog = shownDialog<MkWorkspaceSwitcherDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->list()->count(), 2);
    dialog->chooseRow(1);
    mkWaitFor(std::move(switching));
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w2"));
    // The one load belongs to the switcher. The count relies on update() not passing through the
    // counting load(), and picking the active row causes no second read.
    EXPECT_EQ(store->loads, 1);
}

TEST_F(MkWorkspaceSwitcherTest, ChoosingAnotherCloudWorkspaceSwitchesToIt)
{
    build();
    mkWaitFor(store->update([this](const MkCloudWorkspaceRegistry &registry) {
        return registry.copyWith(workspaces, std::make_optional(std::optional<QString>(QStringLiteral("w2"))));
    }));
    model.setCloudWorkspaces(QStringLiteral("w2"), workspaces);
    QCoro::Task<void> switching = actions->showWorkspaceSwitcher();
    MkWorkspaceSwitcherDialog *dialog = shownDialog<MkWorkspaceSwitcherDialog>();
    ASSERT_NE(dialog, nullptr);
    // Row 0 is w1 while w2 is active, so this is a real switch: the documents are asked to close
    // once, and both the model and the registry file move to w1.
    dialog->chooseRow(0);
    mkWaitFor(std::move(switching));
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w1"));
    EXPECT_EQ(mkWaitFor(store->load()).lastActiveWorkspaceId, QStringLiteral("w1"));
}

TEST_F(MkWorkspaceSwitcherTest, TheChooserListsTheSevenKindsInOrder)
{
    MkAddWorkspaceDialog dialog(page.get());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add workspace"));
    QStringList texts;
    for (int row = 0; row < dialog.options()->count(); ++row) {
        texts.append(dialog.options()->item(row)->text());
    }
    EXPECT_EQ(texts, (QStringList {QStringLiteral("Local folder"), QStringLiteral("OneDrive folder"),
                                   QStringLiteral("Google Drive folder"), QStringLiteral("Dropbox folder"),
                                   QStringLiteral("Baidu Pan folder"), QStringLiteral("WebDAV folder"),
                                   QStringLiteral("S3-compatible bucket")}));
    // Rows count from zero, so 5 is the sixth text, the WebDAV folder. The order of the texts and
    // the mapping from row to kind have to change together, and the tests below pick by these row
    // numbers too.
    dialog.chooseRow(5);
    EXPECT_EQ(dialog.chosenKind(), MkAddWorkspaceKind::webDav);
}

TEST_F(MkWorkspaceSwitcherTest, ALocalFolderLoadsNoRegistry)
{
    build();
    QCoro::Task<void> adding = actions->showAddWorkspaceDialog();
    MkAddWorkspaceDialog *dialog = shownDialog<MkAddWorkspaceDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->chooseRow(0);
    mkWaitFor(std::move(adding));
    // This path does not touch the cloud registry, so a registry that cannot be read does not
    // stand in the way of adding a local folder.
    EXPECT_EQ(store->loads, 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkWorkspaceSwitcherTest, AFailingRegistryLoadStopsAProviderFlow)
{
    store->failure = std::make_exception_ptr(MkStateException(QStringLiteral("locked")));
    build();
    QCoro::Task<void> adding = actions->showAddWorkspaceDialog();
    MkAddWorkspaceDialog *dialog = shownDialog<MkAddWorkspaceDialog>();
    ASSERT_NE(dialog, nullptr);
    // The WebDAV choice starts a provider flow that needs the registry before it can sign in. The
    // load throws, so the flow ends after a single attempt with one message.
    dialog->chooseRow(5);
    mkWaitFor(std::move(adding));
    EXPECT_EQ(store->loads, 1);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not load cloud workspace configuration.")});
    // No sign-in dialog opened.
    EXPECT_EQ(page->findChild<QDialog *>(QStringLiteral("cloudSignInConfirmation")), nullptr);
}

TEST_F(MkWorkspaceSwitcherTest, AnUnsupportedRegistryVersionIsReportedAndStopsTheSwitcher)
{
    store->failure = std::make_exception_ptr(
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::cloudWorkspaceRegistry, 99));
    QStringList reported;
    // Copies the fixture's function before replacing it. If the new lambda called
    // customizeDependencies instead of this copy, it would call itself without end. The copy runs
    // first, so its settings stay and just the error handler is added.
    const auto previous = customizeDependencies;
    customizeDependencies = [&, previous](MkCloudWorkspaceActionsDependencies &dependencies) {
        previous(dependencies);
        dependencies.showStorageFormatError = [&](MkUnsupportedStorageFormatVersionException error,
                                                  std::function<QCoro::Task<std::optional<QString>>()>) {
            reported.append(mkStorageFormatName(error.format()));
        };
    };
    build();
    // This can be awaited directly because the failed load ends the coroutine before a dialog
    // opens. If one did open, the wait would have nobody to answer it.
    mkWaitFor(actions->showWorkspaceSwitcher());
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(page->findChild<MkWorkspaceSwitcherDialog *>(), nullptr);
}

TEST_F(MkWorkspaceSwitcherTest, RemovingACloudWorkspaceDropsItsEntryAndItsSignIn)
{
    build();
    mkWaitFor(store->update([this](const MkCloudWorkspaceRegistry &registry) {
        return registry.copyWith(workspaces, std::make_optional(std::optional<QString>(QStringLiteral("w2"))));
    }));
    model.setCloudWorkspaces(QStringLiteral("w2"), workspaces);
    // The credential is put in so that its absence at the end proves a deletion; without it that
    // check would pass on an empty store. The removed workspace is w1 while w2 is active, so the
    // active id must come through unchanged in the registry and in the model.
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-w1"));
    QCoro::Task<void> removing = actions->removeCloudWorkspace(workspaces.at(0));
    QDialog *confirmation = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        confirmation = page->findChild<QDialog *>(QStringLiteral("removeCloudWorkspace"));
        return confirmation != nullptr && confirmation->isVisible();
    }, 5000));
    for (QPushButton *button : confirmation->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Remove workspace")) {
            button->click();
        }
    }
    mkWaitFor(std::move(removing));

    EXPECT_EQ(messages, QStringList {QStringLiteral("Removed \"Notes w1\".")});
    const MkCloudWorkspaceRegistry registry = mkWaitFor(store->load());
    ASSERT_EQ(registry.workspaces.size(), 1);
    EXPECT_EQ(registry.workspaces.first().id(), QStringLiteral("w2"));
    EXPECT_EQ(registry.lastActiveWorkspaceId, QStringLiteral("w2"));
    EXPECT_FALSE(credentials.contains(QStringLiteral("webdav/w1")));
    ASSERT_EQ(model.cloudWorkspaces().size(), 1);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w2"));
}

} // namespace
