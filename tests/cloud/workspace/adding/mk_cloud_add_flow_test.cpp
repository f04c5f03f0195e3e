/*
 * Runs the coroutines that add a cloud workspace and checks what they leave in the registry, the
 * credential storage, the model and the list of shown messages. A test starts the task, answers
 * the dialogs in the order they appear on page, and only then waits for the task, because the flow
 * itself is waiting for those answers. The fixtures point the provider settings at local servers,
 * and changes to settings come before build(). Failure switches such as closeFailure and
 * pluginFailure are read through callbacks while a flow runs, so a test can set them after build()
 * too.
 */
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/providers/baidu_pan/baidu_pan_fake.h"
#include "cloud/providers/dropbox/dropbox_fake_server.h"
#include "cloud/providers/google_drive/google_drive_fake.h"
#include "cloud/providers/s3/s3rver_process.h"
#include "cloud/workspace/dialogs/mk_cloud_folder_picker_dialogs.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_json.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "cloud/workspace/support/mk_cloud_actions_test_fixture.h"
#include "platform/browser_sign_in/mk_browser_sign_in_facility.h"
#include "platform/mk_platform_exception.h"
#include "support/mk_webdav_test_servers.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <QCoroTimer>

#include <chrono>

// The add flows through their dialogs, offscreen: Dropbox over its fake service on loopback,
// WebDAV against Apache and S3 against s3rver on 127.0.0.1, with credentials kept in memory.

namespace {

// Plays the browser of a sign-in: hands back the redirect with a code, or fails as told.
class AddFlowTestBrowser : public MkBrowserSignInFacility
{
public:
    QList<quint16> loopbackPorts() const override { return {53682}; }
    // The order of the steps matters: the address is recorded first, so a test can see that the
    // browser was reached even while the sign-in hangs or before it fails. The arguments are taken
    // by value because the coroutine can be suspended for longer than the caller's own objects
    // live.
    QCoro::Task<QString> authenticate(QUrl url, QUrl callbackUrl, MkBrowserSignInOptions options) override
    {
        opened.append(url);
        // Sleeping in short steps returns control to the event loop, so the test can go on and
        // clear hold. The failure is looked at only after that, which lets a test combine a
        // pending sign-in with a later error.
        while (hold) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        // The expected state is handed back unchanged, as a real redirect does, so that the caller
        // can match it to its request. With the default code the query reads ?code=the-code&state=
        // followed by that state.
        co_return callbackUrl.toString() + QStringLiteral("/?code=") + code + QStringLiteral("&state=")
            + options.expectedState;
    }

    // The Baidu Pan test replaces this with the code of its fake before it signs in.
    QString code = QStringLiteral("the-code");
    // Keeps the sign-in pending, as a browser the user has not answered yet.
    bool hold = false;
    // Stays empty as long as no flow has got as far as the browser, which several tests rely on.
    QList<QUrl> opened;
    // Null lets the sign-in succeed; otherwise it is thrown once hold is false.
    std::exception_ptr failure;
};

// Base of all the add flow fixtures. It prepares the dependencies but does not call build(), so
// that a test or a derived fixture can still change the settings.
class MkCloudAddFlowTest : public CloudActionsTest
{
protected:
    void SetUp() override
    {
        CloudActionsTest::SetUp();
        // Starts without an active workspace, so an active id seen later must come from the flow
        // under test.
        model.setCloudWorkspaces(std::nullopt, {});
        page = std::make_unique<QWidget>();
        MkViewContext::install(page.get(), buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page->resize(900, 700);
        page->show();
        // Both locations lie under root, which keeps the registry these tests write away from the
        // user's own configuration.
        configStore = std::make_unique<MkAppConfigStore>(MkAppConfigLocations::fixed(
            root.filePath(QStringLiteral("program")), root.filePath(QStringLiteral("config"))));
        store = std::make_unique<MkCloudWorkspaceStore>(*configStore);
        // Starts from the settings of the build and replaces the Dropbox part, so that requests go
        // to the fake on loopback.
        settings = MkCloudProviderBuildSettings::build();
        settings.dropboxClientId = QStringLiteral("app-key");
        settings.dropboxApiBase = dropbox.apiBase();
        settings.dropboxContentBase = dropbox.contentBase();
        settings.dropboxTokenUrl = dropbox.tokenUrl();
        // The lambdas capture the fixture and not its values, so page, closeFailure and
        // pluginFailure are read at the moment of each call.
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.currentContext = [this]() -> QObject * { return page.get(); };
            dependencies.appConfigStore = configStore.get();
            dependencies.cloudWorkspaceStore = store.get();
            // Answering true lets the switch to the new workspace go on. The exception stands for
            // an error that comes from outside a provider's service.
            dependencies.closeAllDocumentsForWorkspaceSwitch = [this]() -> QCoro::Task<bool> {
                if (closeFailure) {
                    throw MkStateException(QStringLiteral("The editor is busy."));
                }
                co_return true;
            };
            dependencies.providerRegistry = nullptr;
            dependencies.builtInProviders.emplace(MkCloudBuiltInProviderEnvironment {
                browser, storage,
                [this](MkNativePlugin) -> QCoro::Task<void> {
                    // Fails the registration of the browser plug-in, a step that comes before the
                    // browser is opened.
                    if (pluginFailure) {
                        std::rethrow_exception(pluginFailure);
                    }
                    co_return;
                },
                {}, settings,
                QStringLiteral("dav.capped.test")});
        };
    }

    // Waits up to 10 s for a visible dialog of the given type below page. An empty name accepts
    // any object name; a base type such as QDialog also matches its subclasses, so it needs a name
    // to be exact. A timeout is recorded as a failure and gives null, which callers have to check
    // before they use the result.
    template <typename Dialog>
    Dialog *shown(const QString &name = {})
    {
        Dialog *dialog = nullptr;
        const bool found = QTest::qWaitFor([&] {
            for (Dialog *candidate : page->findChildren<Dialog *>()) {
                // A closed dialog can remain a child of page for a while, so being found is not
                // enough.
                if (candidate->isVisible() && (name.isEmpty() || candidate->objectName() == name)) {
                    dialog = candidate;
                    return true;
                }
            }
            return false;
        }, 10000);
        EXPECT_TRUE(found) << "no dialog " << name.toStdString();
        return dialog;
    }
    // Clicks the first button whose text matches exactly and returns at once, because the click
    // may close the dialog whose buttons are being walked.
    static void clickButton(QDialog &dialog, const QString &text)
    {
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Answers the question that each flow asks before it signs in. The assertion leaves only this
    // helper, so the test goes on after a missing dialog and fails again at its next step.
    void confirm(bool accept = true)
    {
        QDialog *dialog = shown<QDialog>(QStringLiteral("cloudSignInConfirmation"));
        ASSERT_NE(dialog, nullptr);
        clickButton(*dialog, accept ? QStringLiteral("Continue") : QStringLiteral("Cancel"));
    }
    // Gives the picker once its first listing has arrived, since its rows are not complete before
    // that. Null means that no picker appeared.
    MkProviderFolderPickerDialog *settledPicker()
    {
        MkProviderFolderPickerDialog *picker = shown<MkProviderFolderPickerDialog>();
        if (picker != nullptr) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 10000));
        }
        return picker;
    }
    // Items carry the folder's id under Qt::UserRole and its name under the next role; the names
    // are read here.
    static QStringList rows(const MkFolderPickerDialog &picker)
    {
        QStringList names;
        for (int row = 0; row < picker.folderList()->count(); ++row) {
            names.append(picker.folderList()->item(row)->data(Qt::UserRole + 1).toString());
        }
        return names;
    }
    // Reads the registry back through the store, so the tests compare what was saved and not what
    // the flow holds.
    MkCloudWorkspaceRegistry stored() { return mkWaitFor(store->load()); }
    // An empty list shows that a flow which ended early left no refresh credential behind.
    QStringList credentialKeys() const { return storage.values().keys(); }

    std::unique_ptr<QWidget> page;
    // The workspace store is built on this one, so it is declared after it and destroyed before
    // it.
    std::unique_ptr<MkAppConfigStore> configStore;
    std::unique_ptr<MkCloudWorkspaceStore> store;
    DropboxFakeServer dropbox;
    AddFlowTestBrowser browser;
    MkInMemoryCredentialStorage storage;
    MkCloudProviderBuildSettings settings;
    // Makes closing the open documents throw, which happens after a folder has been chosen.
    bool closeFailure = false;
    // Null lets the plug-in registration succeed.
    std::exception_ptr pluginFailure;
};

TEST_F(MkCloudAddFlowTest, AnUnconfiguredDropboxOnlySaysSo)
{
    // Blank but not empty: an id made of spaces has to count as not configured too.
    settings.dropboxClientId = QStringLiteral("  ");
    build();
    mkWaitFor(actions->addDropboxWorkspace());
    EXPECT_EQ(messages, QStringList {QStringLiteral(
                            "Dropbox is not configured. Build with MK_DROPBOX_CLIENT_ID=your-app-key.")});
    // The flow ends before its confirmation, which is why no dialog is answered in this test.
    EXPECT_EQ(page->findChild<QDialog *>(), nullptr);
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(MkCloudAddFlowTest, ChoosingDropboxsRootStoresItsSyntheticIdAndAnEmptyPath)
{
    dropbox.addFolder(QStringLiteral("/Notes"), QStringLiteral("id:notes"));
    build();
    // The task begins at once and suspends at its first dialog, so it is kept in a variable while
    // the test plays the user.
    QCoro::Task<void> adding = actions->addDropboxWorkspace();
    confirm();
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    // The root gets an id made of a fixed prefix and the namespace id: namespace 1234 gives
    // dropbox-root-1234, and the same 1234 is expected in the metadata below.
    EXPECT_EQ(picker->locations().first().itemId, QStringLiteral("dropbox-root-1234"));
    EXPECT_EQ(rows(*picker), QStringList {QStringLiteral("Notes")});
    picker->useThisFolderButton()->click();
    // The registry may be read only after the task has ended, since the click merely lets the flow
    // go on.
    mkWaitFor(std::move(adding));

    const MkCloudWorkspaceRegistry registry = stored();
    ASSERT_EQ(registry.workspaces.size(), 1);
    const MkCloudWorkspaceConfig &added = registry.workspaces.first();
    // The workspace id is derived from the provider, the account id and the root item, so the test
    // can compute it on its own.
    EXPECT_EQ(added.id(), MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("dropbox"), QStringLiteral("dbid:fake"),
                                                                       QStringLiteral("dropbox-root-1234")));
    EXPECT_EQ(added.rootItemId(), QStringLiteral("dropbox-root-1234"));
    // The root has no path or folder name of its own, so the path stays empty and the workspace
    // takes the provider's name.
    EXPECT_EQ(added.rootPath(), QString());
    EXPECT_EQ(added.name(), QStringLiteral("Dropbox"));
    EXPECT_EQ(added.accountName(), QStringLiteral("Fake User"));
    EXPECT_EQ(mkJsonString(added.metadata(), "namespaceId").value_or(QString()), QStringLiteral("1234"));
    EXPECT_EQ(registry.lastActiveWorkspaceId, added.id());
    // The key ends with the workspace id, which ties each refresh token to one workspace.
    EXPECT_EQ(storage.values().value(QStringLiteral("mnemark.cloud.dropbox.refresh.") + added.id()),
              QStringLiteral("refresh-1"));
    // The service does not know the made-up root id, so choosing the root must not ask for its
    // metadata.
    EXPECT_EQ(dropbox.count("/2/files/get_metadata"), 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudAddFlowTest, ADropboxFolderStoresItsDisplayPath)
{
    dropbox.addFolder(QStringLiteral("/Notes"), QStringLiteral("id:notes"));
    build();
    QCoro::Task<void> adding = actions->addDropboxWorkspace();
    confirm();
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    picker->openFolder(QStringLiteral("id:notes"), QStringLiteral("Notes"));
    // Opening a folder starts another listing, so the picker has to settle again before the folder
    // is taken.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 10000));
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));
    const MkCloudWorkspaceRegistry registry = stored();
    ASSERT_EQ(registry.workspaces.size(), 1);
    // Below the root the service's own id is kept, together with the path and the name of the
    // folder.
    EXPECT_EQ(registry.workspaces.first().rootItemId(), QStringLiteral("id:notes"));
    EXPECT_EQ(registry.workspaces.first().rootPath(), QStringLiteral("/Notes"));
    EXPECT_EQ(registry.workspaces.first().name(), QStringLiteral("Notes"));
}

TEST_F(MkCloudAddFlowTest, AClosedBrowserSignInShowsNothingAndStoresNothing)
{
    // The code CANCELED is what makes the flow end silently; the same exception type with
    // NO_BROWSER leads to a message in a later test.
    browser.failure = std::make_exception_ptr(MkPlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login")));
    build();
    QCoro::Task<void> adding = actions->addDropboxWorkspace();
    confirm();
    mkWaitFor(std::move(adding));
    // A cancelled sign-in is not tried again.
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(stored().workspaces.isEmpty());
    EXPECT_TRUE(credentialKeys().isEmpty());
}

TEST_F(MkCloudAddFlowTest, APlatformFailureOfTheSignInShowsItsMessageOrTheSignInText)
{
    // The browser plug-in cannot be registered, with and without a message of its own.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Could not start Dropbox sign-in.")},
        {QStringLiteral("The browser plug-in is missing."), QStringLiteral("The browser plug-in is missing.")},
    };
    // One build serves both cases, because the registration callback reads pluginFailure anew on
    // each call.
    build();
    // Inside the loop the name shown means the expected text and hides the fixture's method;
    // confirm() still reaches the method from its own scope.
    for (const auto &[platformMessage, shown] : cases) {
        messages.clear();
        // With an empty platform message the flow falls back to its sign-in text, otherwise it
        // shows the message as it is.
        pluginFailure = std::make_exception_ptr(MkPlatformException(QStringLiteral("NO_PLUGIN"), platformMessage));
        QCoro::Task<void> adding = actions->addDropboxWorkspace();
        confirm();
        mkWaitFor(std::move(adding));
        EXPECT_EQ(messages, QStringList {shown});
    }
    // The registration failed in both cases before a browser was opened.
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(stored().workspaces.isEmpty());
}

TEST_F(MkCloudAddFlowTest, ABrowserThatNeverCallsBackCountsAsAnyOtherError)
{
    // Every loopback port fails, so the sign-in ends without a callback.
    browser.failure = std::make_exception_ptr(MkPlatformException(QStringLiteral("NO_BROWSER"), QStringLiteral("No browser")));
    build();
    QCoro::Task<void> adding = actions->addDropboxWorkspace();
    confirm();
    mkWaitFor(std::move(adding));
    // The browser's own text "No browser" is not shown here, unlike the message of a failed
    // plug-in registration.
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not add the Dropbox workspace.")});
    EXPECT_TRUE(stored().workspaces.isEmpty());
    EXPECT_TRUE(credentialKeys().isEmpty());
}

// The window closes while the browser sign-in is pending: the actions go first, and the sign-in
// that ends afterwards reaches neither them nor their freed provider modules.
TEST_F(MkCloudAddFlowTest, ClosingTheWindowDuringAPendingBrowserSignInEndsTheFlowQuietly)
{
    // The failure takes effect only once hold is cleared, so this sign-in ends with an error after
    // the actions are gone.
    browser.failure = std::make_exception_ptr(MkPlatformException(QStringLiteral("NO_BROWSER"), QStringLiteral("No browser")));
    browser.hold = true;
    build();
    QCoro::Task<void> adding = actions->addDropboxWorkspace();
    confirm();
    // Without this wait the actions could be disposed before the sign-in is pending, and the case
    // would not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.opened.isEmpty(); }, 10000));
    // Disposal is awaited before the object is destroyed, and the browser stays on hold during
    // both steps.
    mkWaitFor(actions->dispose());
    actions.reset();
    browser.hold = false;
    // The test owns the task, so the coroutine can run to its end although the actions no longer
    // exist.
    mkWaitFor(std::move(adding));
    // A message here would mean that the late browser error was still reported.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(stored().workspaces.isEmpty());
}

TEST_F(MkCloudAddFlowTest, CancellingTheConfirmationOrThePickerStoresNothing)
{
    build();
    QCoro::Task<void> declined = actions->addDropboxWorkspace();
    // Declining must end the flow before the browser opens.
    confirm(false);
    mkWaitFor(std::move(declined));
    EXPECT_TRUE(browser.opened.isEmpty());

    // The same actions object runs a second flow, so a declined one has to leave it usable.
    QCoro::Task<void> cancelled = actions->addDropboxWorkspace();
    confirm();
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    // The sign-in has succeeded by now, so the checks below also show that its token is not kept
    // when the picker is cancelled.
    picker->cancelButton()->click();
    mkWaitFor(std::move(cancelled));

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(stored().workspaces.isEmpty());
    EXPECT_TRUE(credentialKeys().isEmpty());
    EXPECT_FALSE(model.activeCloudWorkspaceId().has_value());
}

// WebDAV against Apache with mod_dav and Basic authentication.
class MkCloudAddFlowWebDavTest : public MkCloudAddFlowTest
{
protected:
    void SetUp() override
    {
        MkCloudAddFlowTest::SetUp();
        server = MkWebDavTestServer::start(MkWebDavTestServer::Kind::apache);
        // A skip in SetUp also keeps the test body from running, so the tests can use the server
        // without checking it.
        if (!server) {
            GTEST_SKIP() << "Apache is not installed; scripts/setup installs it";
        }
        // The tests expect exactly this tree: Vault alone at the root and Notes alone inside it.
        server->makeFolder(QStringLiteral("Vault"));
        server->makeFolder(QStringLiteral("Vault/Notes"));
        // Built here, so the tests of this fixture start their flow directly; closeFailure still
        // works when it is set later.
        build();
    }
    // Fills in the credential dialog and connects. The user name is fixed, so a test provokes a
    // refusal through the password alone.
    void enter(const QString &url, const QString &password)
    {
        MkWebDavCredentialDialog *dialog = shown<MkWebDavCredentialDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->serverUrlField()->setText(url);
        dialog->usernameField()->setText(QString::fromLatin1(MkWebDavTestServer::kUser));
        dialog->passwordField()->setText(password);
        dialog->connectButton()->click();
    }

    std::unique_ptr<MkWebDavTestServer> server;
};

TEST_F(MkCloudAddFlowWebDavTest, TheServerRootIsNamedByItsHostAndRegisters)
{
    QCoro::Task<void> adding = actions->addWebDavWorkspace();
    confirm();
    enter(server->url(), QString::fromLatin1(MkWebDavTestServer::kPassword));
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    // A server root has no folder name, so the host stands in for it, without the port.
    EXPECT_EQ(picker->locations().first().name, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(rows(*picker), QStringList {QStringLiteral("Vault")});
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));

    // Stops with the shown messages in the output, which explain an empty registry better than its
    // size would.
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    const MkCloudWorkspaceRegistry registry = stored();
    ASSERT_EQ(registry.workspaces.size(), 1);
    const MkCloudWorkspaceConfig &added = registry.workspaces.first();
    EXPECT_EQ(added.provider(), QStringLiteral("webdav"));
    EXPECT_EQ(added.name(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(added.accountName(), QString::fromLatin1(MkWebDavTestServer::kUser));
    // Unlike the name, the stored server address keeps the port, which differs with the server
    // that was started.
    EXPECT_EQ(mkJsonString(added.metadata(), "serverUrl").value_or(QString()),
              QStringLiteral("http://127.0.0.1:%1/").arg(server->port()));
    // The account id is taken from the stored entry, as the test does not know it beforehand; the
    // check is that the three parts agree with the id.
    EXPECT_EQ(added.id(), MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("webdav"), added.providerAccountId(),
                                                                       added.rootItemId()));
    // Comparing the whole list also shows that no second credential was written.
    EXPECT_EQ(credentialKeys(), QStringList {QStringLiteral("mnemark.cloud.webdav.refresh.") + added.id()});
    // Adding a workspace makes it the active one, and it is authorized without another sign-in.
    EXPECT_EQ(model.activeCloudWorkspaceId(), added.id());
    EXPECT_TRUE(actions->isWorkspaceAuthorized(added.id()));
}

TEST_F(MkCloudAddFlowWebDavTest, AFolderBelowTheRootKeepsItsPath)
{
    QCoro::Task<void> adding = actions->addWebDavWorkspace();
    confirm();
    enter(server->url(), QString::fromLatin1(MkWebDavTestServer::kPassword));
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    // The id is read from the row because it contains the server's port. Row 0 is Vault, the only
    // folder at the root.
    picker->openFolder(picker->folderList()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Vault"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 10000));
    EXPECT_EQ(rows(*picker), QStringList {QStringLiteral("Notes")});
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));
    const MkCloudWorkspaceRegistry registry = stored();
    ASSERT_EQ(registry.workspaces.size(), 1);
    EXPECT_EQ(registry.workspaces.first().name(), QStringLiteral("Vault"));
    // The path is meant for display and joins the host and the folder with " / ", while the item
    // id is the folder's full address with a slash at the end.
    EXPECT_EQ(registry.workspaces.first().rootPath(), QStringLiteral("127.0.0.1 / Vault"));
    EXPECT_EQ(registry.workspaces.first().rootItemId(), server->url(QStringLiteral("Vault/")));
}

TEST_F(MkCloudAddFlowWebDavTest, AWrongPasswordShowsTheServicesMessageAndStoresNothing)
{
    QCoro::Task<void> adding = actions->addWebDavWorkspace();
    confirm();
    enter(server->url(), QStringLiteral("not the password"));
    // No picker is awaited, since the refused password ends the flow right after the credential
    // dialog.
    mkWaitFor(std::move(adding));
    ASSERT_EQ(messages.size(), 1);
    // The wording belongs to the service, so the test only requires a text that is neither empty
    // nor the general one.
    EXPECT_NE(messages.first(), QStringLiteral("Could not add the WebDAV workspace."));
    EXPECT_FALSE(messages.first().isEmpty());
    EXPECT_TRUE(stored().workspaces.isEmpty());
    EXPECT_TRUE(credentialKeys().isEmpty());
}

TEST_F(MkCloudAddFlowWebDavTest, AnErrorOutsideTheServiceShowsTheGeneralMessage)
{
    // Makes the callback that closes the documents throw, although the sign-in and the choice of a
    // folder succeed.
    closeFailure = true;
    QCoro::Task<void> adding = actions->addWebDavWorkspace();
    confirm();
    enter(server->url(), QString::fromLatin1(MkWebDavTestServer::kPassword));
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));
    // The text of the exception, "The editor is busy.", stays hidden because the error did not
    // come from the WebDAV service.
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not add the WebDAV workspace.")});
    EXPECT_TRUE(stored().workspaces.isEmpty());
    // The credentials had been accepted by then, yet a flow that fails this late must not leave
    // them stored.
    EXPECT_TRUE(credentialKeys().isEmpty());
}

TEST_F(MkCloudAddFlowWebDavTest, CancellingTheCredentialDialogStoresNothing)
{
    QCoro::Task<void> adding = actions->addWebDavWorkspace();
    confirm();
    MkWebDavCredentialDialog *dialog = shown<MkWebDavCredentialDialog>();
    ASSERT_NE(dialog, nullptr);
    // Nothing has been sent with credentials yet, so this ends the flow as quietly as declining
    // the confirmation does.
    dialog->cancelButton()->click();
    mkWaitFor(std::move(adding));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(stored().workspaces.isEmpty());
    EXPECT_TRUE(credentialKeys().isEmpty());
}

// S3 against s3rver: path-style addresses, the bucket "notes", keys S3RVER.
TEST_F(MkCloudAddFlowTest, AnS3BucketRegistersWithItsEndpointRegionAndBucket)
{
    S3rverProcess s3rver;
    // An empty text means that the server is running; any other text is the reason and becomes the
    // skip message.
    const QString why = s3rver.start();
    if (!why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    build();
    QCoro::Task<void> adding = actions->addS3Workspace();
    confirm();
    MkS3CredentialDialog *dialog = shown<MkS3CredentialDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->endpointField()->setText(s3rver.endpoint());
    dialog->regionField()->setText(QStringLiteral("us-east-1"));
    dialog->bucketField()->setText(QStringLiteral("notes"));
    dialog->accessKeyIdField()->setText(S3rverProcess::accessKeyId());
    dialog->secretAccessKeyField()->setText(S3rverProcess::secretAccessKey());
    dialog->connectButton()->click();
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->locations().first().itemId, QStringLiteral("s3://notes/"));
    EXPECT_EQ(picker->locations().first().name, QStringLiteral("notes"));
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));

    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    const MkCloudWorkspaceRegistry registry = stored();
    ASSERT_EQ(registry.workspaces.size(), 1);
    const MkCloudWorkspaceConfig &added = registry.workspaces.first();
    EXPECT_TRUE(added.id().startsWith(QStringLiteral("s3-")));
    EXPECT_EQ(added.id(), MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("s3"), added.providerAccountId(),
                                                                       QStringLiteral("s3://notes/")));
    // An S3 sign-in here has no user name, so the access key id is used as the account name.
    EXPECT_EQ(added.accountName(), S3rverProcess::accessKeyId());
    // Endpoint, region and bucket are kept as entered, and none of them is part of the credential
    // key.
    EXPECT_EQ(mkJsonString(added.metadata(), "endpointUrl").value_or(QString()), s3rver.endpoint());
    EXPECT_EQ(mkJsonString(added.metadata(), "region").value_or(QString()), QStringLiteral("us-east-1"));
    EXPECT_EQ(mkJsonString(added.metadata(), "bucket").value_or(QString()), QStringLiteral("notes"));
    EXPECT_EQ(credentialKeys(), QStringList {QStringLiteral("mnemark.cloud.s3.refresh.") + added.id()});
}

// Google Drive and Baidu Pan over their fakes on 127.0.0.1: token endpoint, identity, listings.
class MkCloudAddFlowDriveAndPanTest : public MkCloudAddFlowTest
{
protected:
    void SetUp() override
    {
        // Must come first, because the base assigns settings as a whole and would overwrite the
        // values set below.
        MkCloudAddFlowTest::SetUp();
        const GoogleDriveApiServiceOptions drive = google.options();
        settings.googleDriveClientId = QStringLiteral("client-1");
        settings.googleDriveApiBase = drive.apiBase;
        settings.googleDriveUploadBase = drive.uploadBase;
        settings.googleDriveAuthorizationUrl = drive.authorizationEndpoint;
        settings.googleDriveTokenUrl = drive.tokenEndpoint;
        settings.googleDriveUserInfoUrl = drive.userInfoEndpoint;
        const BaiduPanApiServiceOptions pan = baidu.options();
        settings.baiduPanClientId = QString::fromLatin1(BaiduPanFake::kClientId);
        settings.baiduPanClientSecret = QString::fromLatin1(BaiduPanFake::kClientSecret);
        settings.baiduPanAppFolderName = QString::fromLatin1(BaiduPanFake::kAppFolder);
        settings.baiduPanApiBase = pan.apiBase;
        settings.baiduPanUploadBase = pan.uploadBase;
        settings.baiduPanAuthorizationUrl = pan.authorizationEndpoint;
        settings.baiduPanTokenUrl = pan.tokenEndpoint;
        settings.baiduPanUploadLookupUrl = pan.uploadLookupEndpoint;
        settings.baiduPanUserAgent = pan.userAgent;
        // Drive answers the "root" alias with the real root, and with a refresh token at sign-in.
        google.hook = [](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
            if (request.path.startsWith("/token")) {
                return GoogleDriveFake::json(
                    200, MkJson::parse(R"({"access_token":"drive-token","expires_in":3599,"refresh_token":"drive-refresh"})"));
            }
            // The question mark closes the id, so the prefix matches this item alone and not one
            // whose id merely begins the same way.
            if (request.method == "GET" && request.path.startsWith("/drive/v3/files/root?")) {
                return GoogleDriveFake::json(200, driveFolder(GoogleDriveFake::kRoot, "My Drive"));
            }
            if (request.method == "GET" && request.path.startsWith("/drive/v3/files/shared-1?")) {
                MkJson folder = driveFolder("shared-1", "Team");
                // These two fields appear in the answer to the item lookup and not in the file a
                // test puts into the listing, so a flow that skipped the lookup would miss them.
                folder["driveId"] = "drive-9";
                folder["resourceKey"] = "key-3";
                return GoogleDriveFake::json(200, folder);
            }
            return std::nullopt;
        };
    }
    // Builds a minimal item answer; the MIME type is what marks it as a folder.
    static MkJson driveFolder(const char *id, const char *name)
    {
        MkJson folder = MkJson::object();
        folder["id"] = id;
        folder["name"] = name;
        folder["mimeType"] = kGoogleDriveFolderMimeType;
        folder["parents"] = MkJson::array();
        return folder;
    }
    // The one workspace the flow registered, with nothing shown; none otherwise.
    std::optional<MkCloudWorkspaceConfig> registeredAlone()
    {
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        const MkCloudWorkspaceRegistry registry = stored();
        EXPECT_EQ(registry.workspaces.size(), 1);
        // The expectation above does not end the method, so the size is checked again before
        // first() is called on a list that may be empty.
        if (registry.workspaces.size() != 1) {
            return std::nullopt;
        }
        return registry.workspaces.first();
    }
    // Counts the requests for the item itself: a path that goes on with "?" after the id counts,
    // one that goes on with "/" or more letters does not.
    int itemLookups(const QByteArray &id) const
    {
        int count = 0;
        for (const MkLocalHttpRequest &request : google.requestsTo("GET", "/drive/v3/files/" + id)) {
            count += request.path.startsWith("/drive/v3/files/" + id + "?") ? 1 : 0;
        }
        return count;
    }

    GoogleDriveFake google;
    BaiduPanFake baidu;
};

TEST_F(MkCloudAddFlowDriveAndPanTest, ChoosingGooglesRootStoresItsRealIdWithoutASecondLookup)
{
    build();
    QCoro::Task<void> adding = actions->addGoogleDriveWorkspace();
    confirm();
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    // The picker already holds the real id and not the alias root, so choosing this location needs
    // no further question.
    EXPECT_EQ(picker->locations().first().itemId, QString::fromLatin1(GoogleDriveFake::kRoot));
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));

    const std::optional<MkCloudWorkspaceConfig> registered = registeredAlone();
    ASSERT_TRUE(registered);
    const MkCloudWorkspaceConfig &added = *registered;
    EXPECT_EQ(added.provider(), QStringLiteral("google_drive"));
    EXPECT_EQ(added.rootItemId(), QString::fromLatin1(GoogleDriveFake::kRoot));
    EXPECT_EQ(added.providerAccountId(), QStringLiteral("1234"));
    EXPECT_EQ(added.id(), MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("google_drive"), QStringLiteral("1234"),
                                                                       QString::fromLatin1(GoogleDriveFake::kRoot)));
    // The user's own drive has no drive id, so the key must be absent and not merely empty.
    EXPECT_FALSE(added.metadata().contains("driveId"));
    // The alias is resolved once for the picker, and the id it gave is not looked up again when
    // the folder is chosen.
    EXPECT_EQ(itemLookups("root"), 1);
    EXPECT_EQ(itemLookups(GoogleDriveFake::kRoot), 0);
    // This token comes from the hook's token answer.
    EXPECT_EQ(storage.values().value(QStringLiteral("mnemark.cloud.google_drive.refresh.") + added.id()),
              QStringLiteral("drive-refresh"));
}

TEST_F(MkCloudAddFlowDriveAndPanTest, ASharedDriveFolderStoresItsDriveIdAndResourceKey)
{
    // Puts the folder into the root's listing so that the picker shows it; the lookup of the same
    // id is answered by the hook.
    google.put(GoogleDriveFake::File {QStringLiteral("shared-1"), QStringLiteral("Team"),
                                      QString::fromLatin1(kGoogleDriveFolderMimeType),
                                      {QString::fromLatin1(GoogleDriveFake::kRoot)}});
    build();
    QCoro::Task<void> adding = actions->addGoogleDriveWorkspace();
    confirm();
    MkProviderFolderPickerDialog *picker = settledPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(rows(*picker), QStringList {QStringLiteral("Team")});
    picker->openFolder(QStringLiteral("shared-1"), QStringLiteral("Team"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 10000));
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));

    const std::optional<MkCloudWorkspaceConfig> registered = registeredAlone();
    ASSERT_TRUE(registered);
    const MkCloudWorkspaceConfig &added = *registered;
    EXPECT_EQ(added.rootItemId(), QStringLiteral("shared-1"));
    EXPECT_EQ(added.name(), QStringLiteral("Team"));
    // Both values must survive from the lookup into the stored metadata.
    EXPECT_EQ(mkJsonString(added.metadata(), "driveId").value_or(QString()), QStringLiteral("drive-9"));
    EXPECT_EQ(mkJsonString(added.metadata(), "resourceKey").value_or(QString()), QStringLiteral("key-3"));
    // Choosing a folder other than the root costs exactly one lookup, the one that brings the
    // drive id and the resource key.
    EXPECT_EQ(itemLookups("shared-1"), 1);
}

TEST_F(MkCloudAddFlowDriveAndPanTest, BaiduPanStoresTheFolderPathBelowItsAppFolder)
{
    // Paths serve as item ids with this provider, so the same string adds the folder to the fake
    // and opens it in the picker.
    const QString notes = baidu.appRoot() + QStringLiteral("/Notes");
    baidu.addFolder(notes);
    // Set before the flow starts, since the redirect carries whatever code the browser holds at
    // that moment.
    browser.code = QString::fromLatin1(BaiduPanFake::kCode);
    build();
    QCoro::Task<void> adding = actions->addBaiduPanWorkspace();
    confirm();
    MkProviderFolderPickerDialog *picker = settledPicker();
    // A failed sign-in would show up here as a missing picker, so the messages are printed with
    // the failure.
    ASSERT_NE(picker, nullptr) << messages.join(QLatin1Char('\n')).toStdString();
    // Browsing starts at the app folder, not at the top of the user's storage.
    EXPECT_EQ(picker->locations().first().itemId, baidu.appRoot());
    EXPECT_EQ(rows(*picker), QStringList {QStringLiteral("Notes")});
    picker->openFolder(notes, QStringLiteral("Notes"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 10000));
    picker->useThisFolderButton()->click();
    mkWaitFor(std::move(adding));

    const std::optional<MkCloudWorkspaceConfig> registered = registeredAlone();
    ASSERT_TRUE(registered);
    const MkCloudWorkspaceConfig &added = *registered;
    EXPECT_EQ(added.provider(), QStringLiteral("baidu_pan"));
    // The id and the path are the same full path, with the app folder included; the metadata keeps
    // the app folder separately.
    EXPECT_EQ(added.rootItemId(), QStringLiteral("/apps/Mnemark/Notes"));
    EXPECT_EQ(added.rootPath(), QStringLiteral("/apps/Mnemark/Notes"));
    EXPECT_EQ(mkJsonString(added.metadata(), "appRootPath").value_or(QString()), QStringLiteral("/apps/Mnemark"));
    EXPECT_TRUE(storage.values().contains(QStringLiteral("mnemark.cloud.baidu_pan.refresh.") + added.id()));
}

} // namespace
