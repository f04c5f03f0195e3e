#pragma once

#include "ui/app/mk_app_environment.h"

#include <QWidget>

class QPushButton;

// The stand-in until the real onboarding pager exists: a welcome text with the skip and finish
// actions.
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
