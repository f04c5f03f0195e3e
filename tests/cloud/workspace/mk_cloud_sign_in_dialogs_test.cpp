/*
 * Tests two layers of the interactive cloud sign-in. The first turns a provider's outcome into a
 * session, a shown message or silence, and is fed with made-up provider modules whose sign-in
 * throws a given error or returns a fixed session. The second is the set of dialogs for
 * confirmation, credentials and help. Those tests start the dialog's coroutine, wait until the
 * dialog is visible as a child of the page, work its widgets and then wait for the coroutine's
 * result. The order matters: the dialog exists only while its task is pending, and the task ends
 * only once the dialog is closed.
 */
#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/mk_cloud_interactive_sign_in.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/mk_platform_exception.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// The sign-in wrapper's messages and the dialogs around a cloud sign-in, offscreen.

namespace {

// The provider name selects the module in the registry, so a name that is not registered, such as
// box, leads to the error path.
MkCloudWorkspaceConfig signInDialogsTestWorkspace(const QString &provider)
{
    return MkCloudWorkspaceConfig(provider + QStringLiteral("-00000001"), provider, QStringLiteral("Notes"),
                                  QStringLiteral("ann"), QStringLiteral("account-1"), QStringLiteral("root"),
                                  QStringLiteral("Notes"));
}

// A module whose sign-in fails with `error`, or yields a session when there is none.
MkCloudProviderModule signInDialogsTestModule(const QString &id, std::exception_ptr error,
                                              std::function<std::optional<QString>(std::exception_ptr)> errorMessage)
{
    MkCloudProviderModule module;
    module.id = id;
    module.displayName = id;
    // Dropbox alone counts as not configured, which gives the tests both answers. Signing in to it
    // still works here, as the two functions are independent.
    module.isConfigured = [id] { return id != QLatin1String("dropbox"); };
    // Since the body is a coroutine, the error is thrown when the task is awaited and not when
    // signIn is called.
    module.signIn = [error](std::optional<MkCloudWorkspaceConfig>) -> QCoro::Task<std::optional<MkCloudProviderSession>> {
        if (error) {
            std::rethrow_exception(error);
        }
        co_return MkCloudProviderSession {QStringLiteral("access"), MkDateTime(), QStringLiteral("refresh")};
    };
    module.errorMessage = std::move(errorMessage);
    return module;
}

// Builds an error reader that knows a single exception type and gives none for others, which is
// what makes the sign-in fall back to its general text. An exception_ptr cannot be looked into
// directly, so it is rethrown and caught by type.
template <typename Exception>
std::function<std::optional<QString>(std::exception_ptr)> signInDialogsTestMessageOf()
{
    return [](std::exception_ptr error) -> std::optional<QString> {
        try {
            std::rethrow_exception(error);
        } catch (const Exception &providerError) {
            return providerError.message();
        } catch (...) {
            return std::nullopt;
        }
    };
}

// One failure with the message expected from each of two ways in: signInForWorkspace with a
// Dropbox workspace, and signIn, which uses OneDrive.
struct SignInMessageCase
{
    // Printed with a failed expectation, since the cases share one loop.
    const char *name;
    std::exception_ptr error;
    // None: nothing shown.
    std::optional<QString> workspaceMessage;
    std::optional<QString> oneDriveMessage;
};

TEST(MkCloudSignInDialogsTest, EachSignInFailureEndsInItsMessageOrNone)
{
    const QString general = QStringLiteral("Could not start cloud sign-in.");
    const QString oneDriveGeneral = QStringLiteral("Could not start OneDrive sign-in.");
    // A cancelled sign-in shows nothing although it carries a text. A platform error shows its own
    // text, or the general one if that is empty. A state error is replaced by the general text. A
    // provider's error is shown only by the module that knows its type: the DropboxApiException
    // gives its own text for the Dropbox workspace, but the general OneDrive text through signIn,
    // and the OneDriveGraphException does the reverse.
    const QList<SignInMessageCase> cases = {
        {"cancelled", std::make_exception_ptr(MkPlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login"))),
         std::nullopt, std::nullopt},
        {"platform error without message",
         std::make_exception_ptr(MkPlatformException(QStringLiteral("BROWSER_UNAVAILABLE"), QString())), general, oneDriveGeneral},
        {"platform error with message",
         std::make_exception_ptr(MkPlatformException(QStringLiteral("BROWSER_UNAVAILABLE"), QStringLiteral("No browser."))),
         QStringLiteral("No browser."), QStringLiteral("No browser.")},
        {"no port", std::make_exception_ptr(MkStateException(QStringLiteral("Could not open a local sign-in callback."))),
         general, oneDriveGeneral},
        {"provider's own error",
         std::make_exception_ptr(DropboxApiException(QStringLiteral("Dropbox sign-in returned an invalid state value."))),
         QStringLiteral("Dropbox sign-in returned an invalid state value."), oneDriveGeneral},
        {"OneDrive's own error",
         std::make_exception_ptr(OneDriveGraphException(QStringLiteral("Could not open a local sign-in callback."))),
         general, QStringLiteral("Could not open a local sign-in callback.")},
    };
    for (const SignInMessageCase &testCase : cases) {
        // Built anew for each case because the error is fixed inside the modules. Both modules
        // throw the same error and differ in which type they can read.
        const MkCloudProviderRegistry registry(
            {signInDialogsTestModule(QStringLiteral("onedrive"), testCase.error,
                                     signInDialogsTestMessageOf<OneDriveGraphException>()),
             signInDialogsTestModule(QStringLiteral("dropbox"), testCase.error,
                                     signInDialogsTestMessageOf<DropboxApiException>())});
        QStringList shown;
        MkCloudInteractiveSignIn signIn(registry, [&](const QString &message) { shown.append(message); });
        // A failure gives no session and does not throw; the message is the only sign of what went
        // wrong.
        EXPECT_EQ(mkWaitFor(signIn.signInForWorkspace(signInDialogsTestWorkspace(QStringLiteral("dropbox")))), std::nullopt)
            << testCase.name;
        EXPECT_EQ(shown, testCase.workspaceMessage ? QStringList {*testCase.workspaceMessage} : QStringList {})
            << testCase.name;
        // Without this the message of the first way in would be counted for the second one too.
        shown.clear();
        EXPECT_EQ(mkWaitFor(signIn.signIn()), std::nullopt) << testCase.name;
        EXPECT_EQ(shown, testCase.oneDriveMessage ? QStringList {*testCase.oneDriveMessage} : QStringList {})
            << testCase.name;
    }
}

TEST(MkCloudSignInDialogsTest, ASuccessfulSignInGivesTheSessionAndAnUnknownProviderFails)
{
    // A null error makes the sign-in succeed. The error readers are empty functions, which would
    // throw if called, so no failure may reach them in this test.
    const MkCloudProviderRegistry registry(
        {signInDialogsTestModule(QStringLiteral("onedrive"), nullptr, {}),
         signInDialogsTestModule(QStringLiteral("dropbox"), nullptr, {})});
    QStringList shown;
    MkCloudInteractiveSignIn signIn(registry, [&](const QString &message) { shown.append(message); });
    const std::optional<MkCloudProviderSession> session =
        mkWaitFor(signIn.signInForWorkspace(signInDialogsTestWorkspace(QStringLiteral("dropbox"))));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->accessToken, QStringLiteral("access"));
    // An unknown provider is an error for the caller, not a message for the user: it is thrown,
    // and `shown` stays empty.
    try {
        static_cast<void>(mkWaitFor(signIn.signInForWorkspace(signInDialogsTestWorkspace(QStringLiteral("box")))));
        ADD_FAILURE() << "an unknown provider signed in";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unsupported cloud provider: box"));
    }
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(signIn.isProviderConfigured(QStringLiteral("onedrive")));
    EXPECT_FALSE(signIn.isProviderConfigured(QStringLiteral("dropbox")));
    // Asking about an unknown provider answers false, where signing in to it throws.
    EXPECT_FALSE(signIn.isProviderConfigured(QStringLiteral("box")));
}

// Gives each test a shown page as the parent of its dialogs, so that they can be found among its
// children.
class MkCloudSignInDialogsWindowTest : public testing::Test
{
protected:
    MkCloudSignInDialogsWindowTest() : page(std::make_unique<QWidget>()), dialogs(page.get())
    {
        // Without animations the dialogs open at once.
        MkViewContext::install(page.get(), buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page->show();
    }

    // Waits up to five seconds for a visible dialog of the given type. It takes the first match in
    // the page, so it suits tests where no earlier dialog of that type can still be around. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value; callers therefore
    // check for null.
    template <typename Dialog>
    Dialog *openDialog()
    {
        Dialog *dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = page->findChild<Dialog *>();
            return dialog != nullptr && dialog->isVisible();
        }, 5000));
        return dialog;
    }

    // Picks the labels that belong to an input field, by way of their buddy, and so leaves out
    // headings and explanations. The order is that of the object tree, and the lists expected
    // below depend on it.
    static QStringList fieldLabels(const QDialog &dialog)
    {
        QStringList labels;
        for (const QLabel *label : dialog.findChildren<QLabel *>()) {
            if (qobject_cast<QLineEdit *>(label->buddy()) != nullptr) {
                labels.append(label->text());
            }
        }
        return labels;
    }

    // Declared before `dialogs`, because members are built in this order and the constructor hands
    // the page's pointer to `dialogs`.
    std::unique_ptr<QWidget> page;
    MkCloudSignInDialogs dialogs;
};

TEST_F(MkCloudSignInDialogsWindowTest, TheConfirmationContinuesOnlyOnContinue)
{
    QCoro::Task<std::optional<bool>> confirming = dialogs.confirmPersistentSignIn(QStringLiteral("WebDAV"));
    QDialog *dialog = openDialog<QDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Connect to WebDAV"));
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Mnemark will securely remember this sign-in and reconnect automatically when the app starts. "
        "Use Log out to stop automatic reconnection on this device.")));
    QStringList buttons;
    QPushButton *continueButton = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        buttons.append(button->text());
        if (button->text() == QLatin1String("Continue")) {
            continueButton = button;
        }
    }
    // Checks the order as well as the names, and that there is no further button.
    EXPECT_EQ(buttons, QStringList({QStringLiteral("Cancel"), QStringLiteral("Continue")}));
    ASSERT_NE(continueButton, nullptr);
    continueButton->click();
    EXPECT_EQ(mkWaitFor(std::move(confirming)), std::optional<bool>(true));

    // Escape is cancel, and so is the cancel button.
    QCoro::Task<std::optional<bool>> escaped = dialogs.confirmPersistentSignIn(QStringLiteral("S3"));
    QDialog *second = nullptr;
    // The first dialog may still be a child of the page, so the second is picked by being visible
    // and by its title instead of through openDialog.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QDialog *candidate : page->findChildren<QDialog *>()) {
            if (candidate->isVisible() && candidate->windowTitle() == QLatin1String("Connect to S3")) {
                second = candidate;
            }
        }
        return second != nullptr;
    }, 5000));
    QTest::keyClick(second, Qt::Key_Escape);
    // Cancelling gives none rather than false, so a caller has to test for a value.
    EXPECT_EQ(mkWaitFor(std::move(escaped)), std::nullopt);
}

TEST_F(MkCloudSignInDialogsWindowTest, TheS3DialogKeepsTheSecretAsTypedAndStaysOpenWhileIncomplete)
{
    QCoro::Task<std::optional<MkS3Credentials>> prompting = dialogs.promptS3Credentials();
    MkS3CredentialDialog *dialog = openDialog<MkS3CredentialDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Connect to S3-compatible storage"));
    const QWidget *content = dialog->findChild<QWidget *>(QStringLiteral("signInDialogContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->width(), 500);
    EXPECT_EQ(fieldLabels(*dialog),
              QStringList({QStringLiteral("S3 endpoint"), QStringLiteral("Signing region"), QStringLiteral("Bucket"),
                           QStringLiteral("Prefix (optional)"), QStringLiteral("Access key ID"),
                           QStringLiteral("Secret access key"), QStringLiteral("Session token (optional)")}));
    // Called without arguments, the prompt fills in a region and an endpoint, which leaves the
    // bucket and the two keys to be typed.
    EXPECT_EQ(dialog->regionField()->text(), QStringLiteral("us-east-1"));
    EXPECT_EQ(dialog->endpointField()->text(), MkCloudSignInDialogs::defaultS3EndpointUrl());
    EXPECT_TRUE(dialog->endpointField()->text().startsWith(QLatin1String("https://")));
    EXPECT_EQ(dialog->prefixField()->placeholderText(), QStringLiteral("notes/"));
    // Both secrets are hidden on screen, and the hints ask input methods neither to store nor to
    // predict what is typed.
    for (const QLineEdit *secret : {dialog->secretAccessKeyField(), dialog->sessionTokenField()}) {
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(secret->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(secret->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    }

    dialog->bucketField()->setText(QStringLiteral(" notes "));
    dialog->accessKeyIdField()->setText(QStringLiteral("   "));
    // Three blanks count as a secret, because the secret is taken as typed. The blank access key
    // is therefore what holds the dialog open.
    dialog->secretAccessKeyField()->setText(QStringLiteral("   "));
    dialog->connectButton()->click();
    // Gives a dialog that was wrongly accepted the chance to close before its visibility is
    // checked.
    QCoreApplication::processEvents();
    // An access key of blanks keeps it open, without a message.
    EXPECT_TRUE(dialog->isVisible());
    dialog->accessKeyIdField()->setText(QStringLiteral(" AKIA1 "));
    dialog->prefixField()->setText(QStringLiteral(" team/ "));
    dialog->connectButton()->click();
    const std::optional<MkS3Credentials> entered = mkWaitFor(std::move(prompting));
    ASSERT_TRUE(entered.has_value());
    // Access key, bucket and prefix lose their outer blanks, so " AKIA1 " becomes "AKIA1" and "
    // team/ " becomes "team/". The secret keeps its three blanks, and a session token left empty
    // becomes none.
    EXPECT_EQ(*entered, (MkS3Credentials {QStringLiteral("AKIA1"), QStringLiteral("notes"),
                                          MkCloudSignInDialogs::defaultS3EndpointUrl(), QStringLiteral("team/"),
                                          QStringLiteral("us-east-1"), QStringLiteral("   "), std::nullopt}));
}

TEST_F(MkCloudSignInDialogsWindowTest, TheS3DialogStartsFromTheGivenValuesAndKeepsASessionToken)
{
    QCoro::Task<std::optional<MkS3Credentials>> prompting = dialogs.promptS3Credentials(
        QStringLiteral("https://minio.example.test"), QStringLiteral("eu-1"), QStringLiteral("b"), QString(),
        QStringLiteral("key"));
    MkS3CredentialDialog *dialog = openDialog<MkS3CredentialDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->endpointField()->text(), QStringLiteral("https://minio.example.test"));
    EXPECT_EQ(dialog->regionField()->text(), QStringLiteral("eu-1"));
    EXPECT_EQ(dialog->accessKeyIdField()->text(), QStringLiteral("key"));
    dialog->secretAccessKeyField()->setText(QStringLiteral("s"));
    // Unlike the secret key, the session token is trimmed.
    dialog->sessionTokenField()->setText(QStringLiteral(" token "));
    dialog->connectButton()->click();
    const std::optional<MkS3Credentials> entered = mkWaitFor(std::move(prompting));
    ASSERT_TRUE(entered.has_value());
    EXPECT_EQ(entered->sessionToken, QStringLiteral("token"));
    // A prefix left empty is accepted and comes back empty. QString's comparison does not tell a
    // null string from an empty one, so either would pass.
    EXPECT_EQ(entered->prefix, QString());
}

TEST_F(MkCloudSignInDialogsWindowTest, TheWebDavDialogNeedsAPassword)
{
    QCoro::Task<std::optional<MkWebDavCredentials>> prompting =
        dialogs.promptWebDavCredentials(QStringLiteral(" https://dav.example.test/files/ann/ "), QStringLiteral("ann"));
    MkWebDavCredentialDialog *dialog = openDialog<MkWebDavCredentialDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Connect to WebDAV"));
    const QWidget *content = dialog->findChild<QWidget *>(QStringLiteral("signInDialogContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->width(), 480);
    // Only the path of the example address is checked, so its host may change freely.
    EXPECT_TRUE(QUrl(dialog->serverUrlField()->placeholderText()).path() == QLatin1String("/remote.php/dav/files/name/"))
        << dialog->serverUrlField()->placeholderText().toStdString();
    EXPECT_EQ(fieldLabels(*dialog),
              QStringList({QStringLiteral("WebDAV folder URL"), QStringLiteral("Username"), QStringLiteral("App password")}));
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    // Address and username are already filled in, so the missing password is the one thing that
    // keeps the dialog open.
    dialog->connectButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    // A password may begin or end with a blank, so it has to come back unchanged, while the
    // address is trimmed.
    dialog->passwordField()->setText(QStringLiteral(" pass "));
    dialog->connectButton()->click();
    const std::optional<MkWebDavCredentials> entered = mkWaitFor(std::move(prompting));
    ASSERT_TRUE(entered.has_value());
    EXPECT_EQ(*entered, (MkWebDavCredentials {QStringLiteral(" pass "), QStringLiteral("https://dav.example.test/files/ann/"),
                                              QStringLiteral("ann")}));
}

TEST_F(MkCloudSignInDialogsWindowTest, CancelledCredentialDialogsGiveNone)
{
    QCoro::Task<std::optional<MkWebDavCredentials>> webDav = dialogs.promptWebDavCredentials();
    MkWebDavCredentialDialog *webDavDialog = openDialog<MkWebDavCredentialDialog>();
    ASSERT_NE(webDavDialog, nullptr);
    // The two dialogs are left in different ways, by button here and by Escape below, and both
    // must give none.
    webDavDialog->cancelButton()->click();
    // Waiting for the first task ends its dialog before the second one is opened.
    EXPECT_EQ(mkWaitFor(std::move(webDav)), std::nullopt);
    QCoro::Task<std::optional<MkS3Credentials>> s3 = dialogs.promptS3Credentials();
    MkS3CredentialDialog *s3Dialog = openDialog<MkS3CredentialDialog>();
    ASSERT_NE(s3Dialog, nullptr);
    QTest::keyClick(s3Dialog, Qt::Key_Escape);
    EXPECT_EQ(mkWaitFor(std::move(s3)), std::nullopt);
}

TEST_F(MkCloudSignInDialogsWindowTest, TheConfigurationHelpExplainsTheBuildSetting)
{
    QCoro::Task<void> showing = dialogs.showConfigurationHelp();
    QDialog *dialog = nullptr;
    // Looks for the dialog by its object name, which ties the test to that name but not to a
    // dialog class.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = page->findChild<QDialog *>(QStringLiteral("cloudConfigurationHelp"));
        return dialog != nullptr && dialog->isVisible();
    }, 5000));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("OneDrive is not configured"));
    bool explainsSetting = false;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        // The name of the setting must be in a label whose text can be selected with the mouse, so
        // that a user can copy it.
        if (label->text().contains(QLatin1String("MK_ONEDRIVE_CLIENT_ID"))) {
            explainsSetting = true;
            EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        }
    }
    // Needed because the loop above checks nothing if no label names the setting.
    EXPECT_TRUE(explainsSetting);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Close), nullptr);
    buttons->button(QDialogButtonBox::Close)->click();
    // The task has no result to compare; that it ends after Close is the point.
    mkWaitFor(std::move(showing));
}

TEST_F(MkCloudSignInDialogsWindowTest, WithoutThePageNoDialogOpens)
{
    // Destroys the parent while `dialogs` lives on, as when a page is closed before a sign-in asks
    // its question.
    page.reset();
    // Each call has to return by itself with none. A dialog opened here would have nobody to close
    // it, and the wait would not end with a result.
    EXPECT_EQ(mkWaitFor(dialogs.confirmPersistentSignIn(QStringLiteral("S3"))), std::nullopt);
    EXPECT_EQ(mkWaitFor(dialogs.promptS3Credentials()), std::nullopt);
    EXPECT_EQ(mkWaitFor(dialogs.promptWebDavCredentials()), std::nullopt);
    mkWaitFor(dialogs.showConfigurationHelp());
}

} // namespace
