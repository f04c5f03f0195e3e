#include "workspace/panels/review/mk_review_panel.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/review/mk_review_session_panel.h"

#include <QToolButton>
#include <QVBoxLayout>

ReviewPanel::ReviewPanel(QWidget *parent)
    : QWidget(parent), m_placeholder(new PanelPlaceholder),
      m_summaryButton(mkPanelHeaderButton(m_placeholder->header()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_placeholder);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelRecall());
    m_summaryButton->setObjectName(QStringLiteral("reviewSummaryButton"));
    m_summaryButton->setVisible(false);
    m_placeholder->header()->addTrailing(m_summaryButton);
    connect(m_summaryButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.openReviewSummary) {
            m_inputs.openReviewSummary();
        }
    });
}

void ReviewPanel::setInputs(Inputs inputs)
{
    disconnect(m_sessionConnection);
    m_inputs = std::move(inputs);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_placeholder->setTitle(texts.panelRecall());
    m_summaryButton->setToolTip(texts.uiReviewSummary());
    m_summaryButton->setIcon(mkMaterialIcon(QStringLiteral("insights"),
                                            mkColor(MkViewContext::themeOf(this).colorScheme.onSurfaceVariant)));
    m_summaryButton->setVisible(static_cast<bool>(m_inputs.openReviewSummary));
    if (m_inputs.reviewSession != nullptr) {
        m_sessionConnection = connect(m_inputs.reviewSession, &ReviewSessionViewModel::changed,
                                      this, [this] { showForSession(); });
    }
    showForSession();
}

void ReviewPanel::showForSession()
{
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    const bool running = session != nullptr && session->state() != ReviewSessionState::idle;
    if (running && m_sessionPanel == nullptr) {
        m_sessionPanel = new MkReviewSessionPanel(this);
        layout()->addWidget(m_sessionPanel);
    }
    if (m_sessionPanel != nullptr) {
        const bool wasShown = m_sessionPanel->inputs().session == session && running
                              && m_sessionPanel->isVisibleTo(this);
        if (running && !wasShown) {
            MkReviewSessionPanel::Inputs inputs;
            inputs.session = session;
            const AsyncAction exit = m_inputs.exitReviewPage;
            if (exit) {
                inputs.onExit = [exit] {
                    mkAwaitAndLog(QStringLiteral("review"), QStringLiteral("Could not leave the review"),
                                  exit());
                };
            }
            m_sessionPanel->setInputs(std::move(inputs));
        } else if (!running) {
            m_sessionPanel->setInputs({});
        }
        m_sessionPanel->setVisible(running);
    }
    m_placeholder->setVisible(!running);
}
