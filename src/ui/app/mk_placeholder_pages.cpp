/*
 * Builds a plain welcome page and connects its two buttons to the actions handed in by the root
 * view. The texts come from the view context and are set again whenever it changes. A click starts
 * the action's coroutine and leaves its errors to the log.
 */
#include "ui/app/mk_placeholder_pages.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MkPlaceholderOnboardingPage::MkPlaceholderOnboardingPage(MkOnboardingPageArguments arguments,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments))
{
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto *layout = new QVBoxLayout(this);
    // This stretch and the equal one after the body centre the texts in the space above the
    // buttons.
    layout->addStretch(1);
    auto *title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPixelSize(26);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    auto *body = new QLabel(this);
    body->setTextFormat(Qt::PlainText);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addStretch(1);

    auto *actions = new QHBoxLayout;
    m_skipButton = new QPushButton(this);
    m_finishButton = new QPushButton(this);
    mkStyleTextButton(m_skipButton, mkColor(theme.colorScheme.primary));
    mkStyleFilledButton(m_finishButton, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    actions->addWidget(m_skipButton);
    actions->addStretch(1);
    actions->addWidget(m_finishButton);
    layout->addLayout(actions);

    // The labels are captured as bare pointers: they are children of this page, and the connection
    // below ends with it.
    auto retranslate = [this, title, body] {
        const AppLocalizations &texts = MkViewContext::localizationsOf(this);
        title->setText(texts.onboardingWelcomeTitle());
        body->setText(texts.onboardingWelcomeBody());
        m_skipButton->setText(texts.onboardingSkip());
        m_finishButton->setText(texts.onboardingStart());
    };
    retranslate();
    // Without a context there is nothing to follow, and the texts stay as first set.
    if (MkViewContext *context = MkViewContext::of(parent)) {
        connect(context, &MkViewContext::changed, this, retranslate);
    }

    // Turns an action into a click handler with its own copy of it. An empty action makes the
    // click do nothing; otherwise the task is handed over for logging under the onboarding area.
    auto run = [](std::function<QCoro::Task<void>()> action) {
        return [action = std::move(action)] {
            if (action) {
                mkAwaitAndLog(QStringLiteral("onboarding"),
                              QStringLiteral("Could not complete the onboarding"), action());
            }
        };
    };
    connect(m_skipButton, &QPushButton::clicked, this, run(m_arguments.onSkip));
    connect(m_finishButton, &QPushButton::clicked, this, run(m_arguments.onFinish));
}
