#pragma once

#include <QObject>

#include <QCoroTask>

// The help menu's commands. The help documents and dialogs come with the preferences and help
// screens; until then each command completes without an effect.
class WorkspaceHelpActions : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceHelpActions(QObject *parent = nullptr) : QObject(parent) {}

    QCoro::Task<void> openWelcome();
    QCoro::Task<void> openQuickStart();
    QCoro::Task<void> openMarkdownReference();
    QCoro::Task<void> showWelcomeTour();
    QCoro::Task<void> showThirdPartyLicenses();
    QCoro::Task<void> showAbout();
};
