#pragma once

#include "help/mk_product_links.h"
#include "ui/app/mk_app_environment.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkAppAssets;
class MkUrlOpener;
class QWidget;

using LocalizedDocumentOpen = std::function<QCoro::Task<void>(
    QString languageCode, QString displayName, QString loadErrorMessage)>;

// What the help actions are handed by the composition root.
struct WorkspaceHelpActionsDependencies
{
    // The workspace page, from which dialogs open and texts are looked up; none once it is gone.
    std::function<QWidget *()> pageContext;
    std::function<QCoro::Task<void>(QString displayName, QString loadErrorMessage)>
        openWelcomeDocument;
    LocalizedDocumentOpen openQuickStartDocument;
    LocalizedDocumentOpen openMarkdownReferenceDocument;
    // This machine's opener when empty.
    MkUrlOpener *urlOpener = nullptr;
    // The application icon and the licence texts; the bundle beside the executable when empty.
    std::shared_ptr<const MkAppAssets> assets;
    MkProductLinks links = MkProductLinks::build();
    // The onboarding pages of the welcome tour; the stand-in pager when empty.
    std::function<QWidget *(MkOnboardingPageArguments, QWidget *parent)> createOnboardingPage;
};

// The help menus' commands: the about dialog, the licence page, the welcome tour, the three help
// documents and the links to the product's pages and its support address. It keeps no state.
class WorkspaceHelpActions : public QObject
{
    Q_OBJECT

public:
    static inline const QString kApplicationIcon = QStringLiteral("assets/icons/mnemark.svg");
    static inline const QString kLicenseIndex = QStringLiteral("assets/licenses/index.tsv");

    explicit WorkspaceHelpActions(WorkspaceHelpActionsDependencies dependencies = {},
                                  QObject *parent = nullptr);

    QCoro::Task<void> showAbout();
    QCoro::Task<void> showThirdPartyLicenses();
    // Completes when the tour's dialog is closed; no start-up setting changes.
    QCoro::Task<void> showWelcomeTour();
    QCoro::Task<void> openWelcome();
    QCoro::Task<void> openQuickStart();
    QCoro::Task<void> openMarkdownReference();
    QCoro::Task<void> openWebsite();
    QCoro::Task<void> openLicenseAgreement();
    QCoro::Task<void> contactSupport();

    // The language code of the page's texts: "de" for German, "zh" for both Chinese variants.
    static QString languageCodeOf(const QWidget *context);

private:
    // What both dialogs show at their top, read once the page is still there.
    struct DialogHeading
    {
        QPointer<QWidget> context;
        QString version;
        QIcon icon;
    };

    QWidget *pageContext() const;
    QCoro::Task<std::optional<DialogHeading>> dialogHeading();
    QCoro::Task<QString> versionText();
    QCoro::Task<QIcon> applicationIcon();
    // Shows "Could not open the link." when the system could not open it.
    QCoro::Task<void> openExternalUri(QUrl uri);
    QCoro::Task<void> openLocalizedDocument(LocalizedDocumentOpen open, QString title,
                                            QString loadError, QString failure);

    WorkspaceHelpActionsDependencies m_dependencies;
};
