#pragma once

#include "ui/mk_app_environment.h"

#include <QWidget>

class QPushButton;

// Stand-ins until the real workspace page and onboarding exist. The workspace stand-in is an
// empty page with the window's title that reports its workspace as restored after its first
// frame (once the application's first frame is drawn), so the deferred start-up runs as it will
// with the real page.
class MkPlaceholderWorkspacePage final : public QWidget
{
    Q_OBJECT

public:
    explicit MkPlaceholderWorkspacePage(MkWorkspacePageArguments arguments,
                                        QWidget *parent = nullptr);

    const MkWorkspacePageArguments &arguments() const { return m_arguments; }

private:
    MkWorkspacePageArguments m_arguments;
};

// The onboarding stand-in: a welcome text with the skip and finish actions.
class MkPlaceholderOnboardingPage final : public QWidget
{
    Q_OBJECT

public:
    explicit MkPlaceholderOnboardingPage(MkOnboardingPageArguments arguments,
                                         QWidget *parent = nullptr);

    QPushButton *skipButton() const { return m_skipButton; }
    QPushButton *finishButton() const { return m_finishButton; }

private:
    MkOnboardingPageArguments m_arguments;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_finishButton = nullptr;
};
