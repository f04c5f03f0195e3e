#pragma once

#include "onboarding/mk_onboarding_page_content.h"
#include "ui/app/mk_app_environment.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class MkAppAssets;
class MkCircularProgressIndicator;
class MkOnboardingPageIndicators;
class MkOnboardingPager;
class QLabel;
class QPushButton;
class QStackedLayout;

// The first-start pager: six introductory pages with screenshots, paged by Back and Next, the
// page dots or a horizontal drag, and left by "Skip" or, on the last page, "Start using". While
// a finishing action runs every button is disabled and a second press does nothing; a failing
// action enables them again.
class MkOnboardingPage final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<void>()>;

    static constexpr int kSideSlotWidth = 104;
    static constexpr int kPageAnimationMilliseconds = 260;

    MkOnboardingPage(Action onSkip, Action onStart, Action onAllowFileAccess,
                     bool canRequestFileAccess, QWidget *parent = nullptr,
                     std::shared_ptr<const MkAppAssets> assets = {});
    // The root view's arguments: skip, finish, finish with file access.
    explicit MkOnboardingPage(MkOnboardingPageArguments arguments, QWidget *parent = nullptr,
                              std::shared_ptr<const MkAppAssets> assets = {});

    int currentIndex() const { return m_currentIndex; }
    int pageCount() const { return static_cast<int>(m_content.size()); }
    bool busy() const { return m_busy; }
    const QList<OnboardingPageContent> &content() const { return m_content; }

    // Animated when animations are on, else at once.
    void goToPage(int index);

private:
    void buildHeader(QWidget *area);
    void buildNavigation(QWidget *area);
    void retranslate();
    void onPageChanged(int index);
    void refreshNavigation();
    void complete(const Action &action);
    QCoro::Task<void> runCompletion(Action action);

    Action m_onSkip;
    Action m_onStart;
    Action m_onAllowFileAccess;
    bool m_canRequestFileAccess = false;
    std::shared_ptr<const MkAppAssets> m_assets;
    QList<OnboardingPageContent> m_content;
    int m_currentIndex = 0;
    bool m_busy = false;

    QLabel *m_title = nullptr;
    QPushButton *m_skipButton = nullptr;
    MkOnboardingPager *m_pager = nullptr;
    QList<QLabel *> m_stepTitles;
    QList<QLabel *> m_stepBodies;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    MkOnboardingPageIndicators *m_indicators = nullptr;
    QWidget *m_startRow = nullptr;
    QPushButton *m_startButton = nullptr;
    MkCircularProgressIndicator *m_startProgress = nullptr;
    QPushButton *m_allowFileAccessButton = nullptr;
};
