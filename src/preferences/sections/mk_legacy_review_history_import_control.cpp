/*
 * Switches three child widgets between the states of an import: loading, offered, being requested,
 * or settled with a line of text. The constructor lays out the circle, the button and the line
 * side by side, and update() decides from the status and the requesting flag which of them show. A
 * click just calls the request callback; the look changes when the owner calls update() again.
 */
#include "preferences/sections/mk_legacy_review_history_import_control.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

LegacyReviewHistoryImportControl::LegacyReviewHistoryImportControl(std::function<void()> request,
                                                                   QWidget *parent)
    : QWidget(parent), m_request(std::move(request))
{
    m_progress = new MkCircularProgressIndicator(18, this);
    m_line = new QLabel(this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_button = new QPushButton(this);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The request may be empty; a click then does nothing.
        if (m_request) {
            m_request();
        }
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_progress);
    row->addWidget(m_button);
    row->addWidget(m_line, 1);
}

void LegacyReviewHistoryImportControl::update(
    const std::optional<MkLegacyReviewHistoryImportStatus> &status, bool requesting)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
    m_progress->setColor(mkColor(colors.primary));
    m_button->setIcon(mkMaterialIcon(QStringLiteral("download"), mkColor(colors.primary)));
    // An optional without a value compares unequal to every status, so while the status is still
    // loading nothing is offered and no line is chosen below.
    const bool offered = status == MkLegacyReviewHistoryImportStatus::available;
    // The circle has two uses: alone while there is no status, and beside the disabled button
    // while a request is running. The requesting flag has no effect on it for other statuses.
    m_progress->setVisible(!status || (offered && requesting));
    m_button->setVisible(offered);
    m_button->setEnabled(offered && !requesting);
    m_button->setText(requesting ? texts.preferencesLegacyReviewImportWorking()
                                 : texts.preferencesLegacyReviewImportAction());
    // Stays empty while the status is loading or the import is offered, and an empty line is
    // hidden.
    QString line;
    if (status == MkLegacyReviewHistoryImportStatus::requested) {
        line = texts.preferencesLegacyReviewImportRequested();
    } else if (status == MkLegacyReviewHistoryImportStatus::completed) {
        line = texts.preferencesLegacyReviewImportCompleted();
    } else if (status == MkLegacyReviewHistoryImportStatus::unavailable) {
        line = texts.preferencesLegacyReviewImportUnavailable();
    }
    m_line->setText(line);
    m_line->setVisible(!line.isEmpty());
}
