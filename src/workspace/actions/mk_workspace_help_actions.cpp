/*
 * Carries out the help commands as coroutines that may outlive the object or the page they started
 * from. The two dialogs with a heading first gather page, version and icon through one shared
 * helper. Documents open through callbacks from the dependencies, and web and mail addresses all
 * end in one opener routine. After a wait, code that still needs the object or the page tests a
 * QPointer first, while other code works from copies it holds itself.
 */
#include "workspace/actions/mk_workspace_help_actions.h"

#include "foundation/mk_exceptions.h"
#include "help/mk_about_dialog.h"
#include "help/mk_licenses_dialog.h"
#include "l10n/mk_app_localizations.h"
#include "l10n/mk_locale.h"
#include "logging/mk_app_logger.h"
#include "persistence/mk_storage_format_versions.h"
#include "platform/app/mk_app_assets.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"
#include "ui/app/mk_placeholder_pages.h"
#include "ui/appearance/mk_motion.h"
#include "ui/mk_view_context.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPainter>
#include <QPromise>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <QCoroFuture>

namespace {

// Resolves once the widget is gone; for dialogs that delete themselves on close.
QFuture<void> destroyedFuture(QObject *object)
{
    // The connected lambda shares ownership, which keeps the promise alive after this function
    // returns. An object that is never destroyed leaves the future pending for good.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QObject::connect(object, &QObject::destroyed, [promise] { promise->finish(); });
    return promise->future();
}

// Bytes that are not a valid SVG still give a pixmap of the asked size, only fully transparent.
QPixmap renderedIcon(const QByteArray &svg, int size)
{
    QSvgRenderer renderer(svg);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        // The painter is confined to this block so that painting has ended before the pixmap is
        // returned.
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

// Call it only inside a catch block: the text after the colon comes from std::current_exception(),
// which is null elsewhere.
void logHelpFailure(const QString &what)
{
    MkAppLogger::error(what + QStringLiteral(": ") + mkExceptionText(std::current_exception()),
                       QStringLiteral("help"));
}

} // namespace

WorkspaceHelpActions::WorkspaceHelpActions(WorkspaceHelpActionsDependencies dependencies,
                                           QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

// The callback is asked anew on each call, so the page can differ, or be null, after a co_await.
QWidget *WorkspaceHelpActions::pageContext() const
{
    return m_dependencies.pageContext ? m_dependencies.pageContext() : nullptr;
}

QString WorkspaceHelpActions::languageCodeOf(const QWidget *context)
{
    // Keeps the part before the first underscore, so pt_BR is cut to pt before it is made
    // canonical.
    const QString localeName = MkViewContext::localizationsOf(context).localeName();
    return MkLocale::canonicalLanguageCode(localeName.section(QLatin1Char('_'), 0, 0));
}

// A failed registration is logged and the version is formatted all the same. Nothing after the
// wait uses the object, so it may be gone by then.
QCoro::Task<QString> WorkspaceHelpActions::versionText()
{
    try {
        co_await MkPluginRegistrationController::instance().ensureRegistered(
            MkNativePlugin::packageInformation);
    } catch (...) {
        logHelpFailure(QStringLiteral("Could not register the package information"));
    }
    co_return MkPackageVersion::display(QCoreApplication::applicationVersion());
}

QCoro::Task<QIcon> WorkspaceHelpActions::applicationIcon()
{
    // This local shared_ptr keeps the assets alive through the wait even if the object and its
    // m_dependencies are destroyed meanwhile.
    const std::shared_ptr<const MkAppAssets> assets =
        m_dependencies.assets ? m_dependencies.assets : MkAppAssets::bundle();
    QByteArray svg;
    try {
        svg = co_await assets->loadBytes(kApplicationIcon);
    } catch (...) {
        logHelpFailure(QStringLiteral("Could not read the application icon"));
        co_return QIcon();
    }
    QIcon icon;
    // Several sizes let QIcon pick a close match instead of scaling a single pixmap.
    for (const int size : {40, 80, 120}) {
        icon.addPixmap(renderedIcon(svg, size));
    }
    co_return icon;
}

// Gives nullopt when there is no page at the start, or when the object or the page is gone by the
// end. The result holds the page only by QPointer, so a caller that waits again must test it
// again.
QCoro::Task<std::optional<WorkspaceHelpActions::DialogHeading>> WorkspaceHelpActions::dialogHeading()
{
    QPointer<WorkspaceHelpActions> self(this);
    QPointer<QWidget> context(pageContext());
    if (!context) {
        co_return std::nullopt;
    }
    // Assigned one by one: GCC 12 mishandles co_await inside braced initialisers.
    DialogHeading heading;
    heading.context = context;
    heading.version = co_await versionText();
    // applicationIcon is a member too, so the object must be known to exist before it is called.
    // The page can wait for the test after the last co_await.
    if (!self) {
        co_return std::nullopt;
    }
    heading.icon = co_await applicationIcon();
    if (!self || !context) {
        co_return std::nullopt;
    }
    co_return heading;
}

QCoro::Task<void> WorkspaceHelpActions::showAbout()
{
    QPointer<WorkspaceHelpActions> self(this);
    const std::optional<DialogHeading> heading = co_await dialogHeading();
    if (!self || !heading || !heading->context) {
        co_return;
    }
    QWidget *context = heading->context;
    const AppLocalizations &texts = MkViewContext::localizationsOf(context);
    const MkProductLinks &links = m_dependencies.links;
    // Wraps a command for a button. The dialog belongs to the window and can outlive this object,
    // hence the test on each click. Dropping the task does not stop it, because a QCoro task
    // starts at once and runs on without its handle.
    const auto run = [self](QCoro::Task<void> (WorkspaceHelpActions::*command)()) {
        return [self, command] {
            if (self) {
                static_cast<void>(((*self).*command)());
            }
        };
    };
    // The inner lambda copies the address, since links refers into m_dependencies and ends with
    // this object.
    const auto openPage = [self](const QString &address) {
        return [self, address] {
            if (self) {
                static_cast<void>(self->openExternalUri(QUrl(address)));
            }
        };
    };
    QList<MkAboutDialog::Link> buttons;
    buttons.append({QStringLiteral("language"), QUrl(links.homePage).host(),
                    run(&WorkspaceHelpActions::openWebsite), true, std::nullopt});
    buttons.append({QStringLiteral("favorite"), texts.aboutSupportMnemark(),
                    openPage(links.tipPage), true, QColor(0xE5, 0x39, 0x35)});
    buttons.append({QStringLiteral("privacy_tip"), texts.aboutPrivacyPolicy(),
                    openPage(links.privacyPage), false, std::nullopt});
    buttons.append({QStringLiteral("policy"), texts.aboutLicenseAgreement(),
                    run(&WorkspaceHelpActions::openLicenseAgreement), false, std::nullopt});
    buttons.append({QStringLiteral("email"), links.supportEmail,
                    run(&WorkspaceHelpActions::contactSupport), false, std::nullopt});
    auto *dialog = new MkAboutDialog(heading->icon, heading->version, std::move(buttons),
                                     context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

QCoro::Task<void> WorkspaceHelpActions::showThirdPartyLicenses()
{
    QPointer<WorkspaceHelpActions> self(this);
    const std::optional<DialogHeading> heading = co_await dialogHeading();
    if (!self || !heading) {
        co_return;
    }
    const std::shared_ptr<const MkAppAssets> assets =
        m_dependencies.assets ? m_dependencies.assets : MkAppAssets::bundle();
    QList<MkLicensesDialog::Entry> entries;
    try {
        const QString index = co_await assets->loadText(kLicenseIndex);
        for (const QString &line : index.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // A usable line is a name, a tab and an asset path, which gives two fields. A line
            // with no tab gives one, a line with two tabs gives three, and both are skipped
            // without a log entry.
            if (fields.size() != 2) {
                continue;
            }
            // The inner try limits a failed read to its own entry, and the loop goes on. If the
            // index itself cannot be read, the outer catch logs it and the dialog opens with an
            // empty list.
            try {
                QString text = co_await assets->loadText(fields.at(1));
                entries.append({fields.at(0), std::move(text)});
            } catch (...) {
                logHelpFailure(QStringLiteral("Could not read the licence of ") + fields.at(0));
            }
        }
    } catch (...) {
        logHelpFailure(QStringLiteral("Could not read the licence list"));
    }
    // The loads above are further waits, so the page that dialogHeading found may have gone since.
    if (!self || !heading->context) {
        co_return;
    }
    auto *dialog = new MkLicensesDialog(heading->icon, heading->version, std::move(entries),
                                        heading->context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Waits for the dialog to be destroyed rather than for a result, which covers every way of closing
// it. No member is used after that wait.
QCoro::Task<void> WorkspaceHelpActions::showWelcomeTour()
{
    QWidget *context = pageContext();
    if (!context) {
        co_return;
    }
    QWidget *window = context->window();
    auto *dialog = new QDialog(window, Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setObjectName(QStringLiteral("welcomeTourDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    // Every way of finishing closes only the tour.
    QPointer<QDialog> guard(dialog);
    // accept() also deletes the dialog because of WA_DeleteOnClose, and that completes the wait at
    // the end. The guard turns a second call after the deletion into a no-op.
    const std::function<QCoro::Task<void>()> closeIntroduction = [guard]() -> QCoro::Task<void> {
        if (guard) {
            guard->accept();
        }
        co_return;
    };
    MkOnboardingPageArguments arguments;
    arguments.onSkip = closeIntroduction;
    arguments.onFinish = closeIntroduction;
    arguments.onFinishWithFileAccess = closeIntroduction;
    arguments.canRequestBroadAccess = false;
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *pages = m_dependencies.createOnboardingPage
                         ? m_dependencies.createOnboardingPage(std::move(arguments), dialog)
                         : new MkPlaceholderOnboardingPage(std::move(arguments), dialog);
    layout->addWidget(pages);
    // Full screen over the window, without an entrance animation.
    dialog->setGeometry(window->geometry());
    const QFuture<void> closed = destroyedFuture(dialog);
    dialog->open();
    co_await closed;
}

QCoro::Task<void> WorkspaceHelpActions::openWelcome()
{
    QWidget *context = pageContext();
    if (!m_dependencies.openWelcomeDocument) {
        co_return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(context);
    // Named first: GCC 12 mishandles string literals inside co_await expressions.
    const QString displayName = texts.welcomeTitle() + QStringLiteral(".md");
    const QString loadError = texts.welcomeLoadError();
    try {
        co_await m_dependencies.openWelcomeDocument(displayName, loadError);
    } catch (...) {
        logHelpFailure(QStringLiteral("Could not open the welcome document"));
    }
}

// The parameters are taken by value so that the coroutine owns them, including the callback, while
// it is suspended. An empty callback makes the command do nothing.
QCoro::Task<void> WorkspaceHelpActions::openLocalizedDocument(LocalizedDocumentOpen open,
                                                               QString title, QString loadError,
                                                               QString failure)
{
    if (!open) {
        co_return;
    }
    const QString languageCode = languageCodeOf(pageContext());
    const QString displayName = title + QStringLiteral(".md");
    try {
        co_await open(languageCode, displayName, loadError);
    } catch (...) {
        logHelpFailure(failure);
    }
}

QCoro::Task<void> WorkspaceHelpActions::openQuickStart()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(pageContext());
    const QString failure = QStringLiteral("Could not open the quick start");
    co_await openLocalizedDocument(m_dependencies.openQuickStartDocument, texts.quickStartTitle(),
                                   texts.quickStartLoadError(), failure);
}

QCoro::Task<void> WorkspaceHelpActions::openMarkdownReference()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(pageContext());
    const QString failure = QStringLiteral("Could not open the Markdown reference");
    co_await openLocalizedDocument(m_dependencies.openMarkdownReferenceDocument,
                                   texts.markdownReferenceTitle(),
                                   texts.markdownReferenceLoadError(), failure);
}

QCoro::Task<void> WorkspaceHelpActions::openWebsite()
{
    co_await openExternalUri(QUrl(m_dependencies.links.homePage));
}

QCoro::Task<void> WorkspaceHelpActions::openLicenseAgreement()
{
    co_await openExternalUri(QUrl(m_dependencies.links.licenseAgreementPage));
}

QCoro::Task<void> WorkspaceHelpActions::contactSupport()
{
    // Scheme and path are set apart, so the support address becomes the path of a mailto URL.
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(m_dependencies.links.supportEmail);
    co_await openExternalUri(mail);
}

// A failed registration is only logged, and the opening is still tried. The uri is a copy because
// the caller's URL may be a temporary.
QCoro::Task<void> WorkspaceHelpActions::openExternalUri(QUrl uri)
{
    QPointer<WorkspaceHelpActions> self(this);
    try {
        co_await MkPluginRegistrationController::instance().ensureRegistered(MkNativePlugin::urlOpener);
    } catch (...) {
        logHelpFailure(QStringLiteral("Could not register the URL opener"));
    }
    if (!self) {
        co_return;
    }
    MkUrlOpener &opener = m_dependencies.urlOpener ? *m_dependencies.urlOpener : MkUrlOpener::system();
    bool opened = false;
    try {
        opened = opener.openUrl(uri);
    } catch (...) {
        // Counts as not opened; nothing is logged.
    }
    // The page is looked up after the wait, when it may have gone. A false result and an exception
    // are treated alike, and without a page the failure is not shown.
    QWidget *context = pageContext();
    if (!opened && context) {
        MkMotion::showSnackBar(context,
                               MkSnackBar{MkViewContext::localizationsOf(context).aboutOpenLinkError()});
    }
}
