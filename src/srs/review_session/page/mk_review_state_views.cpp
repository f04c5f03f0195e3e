/*
 * Builds the loading, error and finished screens of a review from a few shared helpers. Each
 * constructor lays out its column once, subscribes to context changes and ends with refresh(),
 * which rewrites the texts from the session and the current language. The views keep a plain
 * pointer to the session and accept null for it. The error and finished views also hold the
 * callback that their button runs.
 */
#include "srs/review_session/page/mk_review_state_views.h"

#include "srs/review_session/page/mk_review_page_style.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_review_completion_icon.h"
#include "srs/review_session/page/mk_review_source_file_path_text.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {


// Makes a centred, wrapping, plain-text label. Without a colour the label keeps the palette it
// inherits from its parent; the text itself is left to the view's refresh().
QLabel *textLine(QWidget *parent, const QString &name, const MkTextStyle &style,
                 std::optional<MkArgb> colour = std::nullopt)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(mkFontFromTextStyle(style, parent->font()));
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, mkColor(*colour));
        label->setPalette(palette);
    }
    return label;
}

// Adds only the upper stretch. The caller must add a matching stretch after its last item, or the
// content sinks to the bottom instead of being centred.
QVBoxLayout *centredColumn(QWidget *view, int margin)
{
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    layout->addStretch(1);
    return layout;
}

// The current card's folder and file name, centred; empty when the session has no card.
ReviewSourceFilePathText *pathLines(QWidget *parent)
{
    return new ReviewSourceFilePathText(parent);
}

void refreshPathLines(ReviewSourceFilePathText &path, const ReviewSessionViewModel *session)
{
    ReviewSourceFilePathText::Lines lines;
    // Without a session or a current card the lines stay unset, so every label in the path widget
    // is hidden. The heading is never filled in here.
    if (session != nullptr && session->currentCard()) {
        lines.fileName = session->sourceFileName();
        lines.folderPath = session->sourceFolderPath();
    }
    path.setLines(lines);
}

// Takes a pointer to the view's callback member instead of a copy, so that a callback replaced
// later, as ReviewFinishedView::setOnExit() does, is the one that runs. The pointer must therefore
// refer to a member of parent, which is also the connection's context: the connection ends when
// that view is destroyed. The button gets its label from the view's refresh().
QPushButton *exitButton(QWidget *parent, const QString &name,
                        const std::function<QCoro::Task<void>()> *onExit)
{
    const MkColorScheme &colours = MkViewContext::themeOf(parent).colorScheme;
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    mkStyleFilledButton(button, mkColor(colours.primary), mkColor(colours.onPrimary));
    QObject::connect(button, &QPushButton::clicked, parent, [onExit] {
        // An empty callback makes the click do nothing.
        if (*onExit) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not leave the review"), (*onExit)());
        }
    });
    return button;
}

// The view's texts follow a change of language during the session.
template <typename View>
void refreshOnContextChange(View *view)
{
    // A view with no context above it simply does not subscribe. The template is needed because
    // the three views share no base class that declares refresh().
    if (MkViewContext *context = MkViewContext::of(view)) {
        QObject::connect(context, &MkViewContext::changed, view, [view] { view->refresh(); });
    }
}

} // namespace

QString reviewRemovedCardsText(qint64 count)
{
    // Only exactly 1 takes the singular; 0 would read "Removed 0 cards.", which the finished view
    // avoids by hiding its line at 0.
    return count == 1 ? QStringLiteral("Removed 1 card.")
                      : QStringLiteral("Removed %1 cards.").arg(count);
}

// ---- loading ----

ReviewLoadingView::ReviewLoadingView(ReviewSessionViewModel *session, QWidget *parent)
    : QWidget(parent), m_session(session), m_path(pathLines(this))
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    // With no margin here the content may use the full width, while the error view keeps 32 pixels
    // free on each side.
    QVBoxLayout *layout = centredColumn(this, 0);
    layout->addWidget(m_path);
    layout->addSpacing(16);
    auto *ring = new MkCircularProgressIndicator(32, this);
    ring->setColor(mkColor(theme.colorScheme.primary));
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    m_text = textLine(this, QStringLiteral("reviewLoadingText"), theme.textTheme.bodyLarge);
    layout->addWidget(m_text);
    layout->addStretch(1);
    refreshOnContextChange(this);
    // Has to come after the labels are created, because refresh() writes to them without a null
    // check. The other two constructors keep the same order.
    refresh();
}

void ReviewLoadingView::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    refreshPathLines(*m_path, m_session);
    // A missing session falls back to the wording for due cards.
    const bool recall = m_session != nullptr && m_session->mode() == ReviewSessionMode::customRecall;
    m_text->setText(recall ? texts.reviewLoadingCardsEllipsis() : texts.reviewLoadingDueCardsEllipsis());
}

// ---- error ----

ReviewErrorView::ReviewErrorView(ReviewSessionViewModel *session,
                                 std::function<QCoro::Task<void>()> onExit, QWidget *parent)
    : QWidget(parent), m_session(session), m_onExit(std::move(onExit)), m_path(pathLines(this))
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QVBoxLayout *layout = centredColumn(this, 32);
    layout->addWidget(m_path);
    layout->addSpacing(16);
    auto *icon = new QLabel(this);
    icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("error_outline"), 56,
                                         mkColor(theme.colorScheme.error), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(16);
    m_title = textLine(this, QStringLiteral("reviewErrorTitle"), theme.textTheme.headlineSmall);
    layout->addWidget(m_title);
    layout->addSpacing(8);
    m_message = textLine(this, QStringLiteral("reviewErrorMessage"), theme.textTheme.bodyMedium);
    layout->addWidget(m_message);
    layout->addSpacing(24);
    // m_onExit was filled in the initialiser list and stays at the same address for the life of
    // the view, so the button can keep a pointer to it.
    m_back = exitButton(this, QStringLiteral("reviewErrorBack"), &m_onExit);
    layout->addWidget(m_back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    refreshOnContextChange(this);
    refresh();
}

void ReviewErrorView::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    refreshPathLines(*m_path, m_session);
    m_title->setText(texts.reviewCouldNotStart());
    m_back->setText(texts.uiBack());
    // Both a missing session and a session without a message end in the generic "unknown error"
    // text below.
    const std::optional<QString> message =
        m_session != nullptr ? m_session->errorMessage() : std::nullopt;
    m_message->setText(message.value_or(texts.reviewUnknownError()));
}

// ---- finished ----

ReviewFinishedView::ReviewFinishedView(ReviewSessionViewModel *session,
                                       std::function<QCoro::Task<void>()> onExit, QWidget *parent)
    : QWidget(parent), m_session(session), m_onExit(std::move(onExit)), m_path(pathLines(this)),
      m_icon(new ReviewCompletionIcon(session, 56, this))
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colours = theme.colorScheme;
    QVBoxLayout *layout = centredColumn(this, 0);
    layout->addWidget(m_path);
    layout->addSpacing(8);
    layout->addWidget(m_icon);
    layout->addSpacing(16);
    m_done = textLine(this, QStringLiteral("reviewAllDone"), theme.textTheme.headlineSmall);
    layout->addWidget(m_done);
    layout->addSpacing(8);
    m_result = textLine(this, QStringLiteral("reviewFinishedResult"), theme.textTheme.bodyLarge);
    layout->addWidget(m_result);
    m_removed = textLine(this, QStringLiteral("reviewFinishedRemoved"), theme.textTheme.bodyMedium,
                         mkReviewColorOr(colours.onSurfaceVariant, colours.onSurface));
    // This gap belongs to the layout and not to the label, so its 4 pixels remain even while the
    // removed-cards line is hidden.
    layout->addSpacing(4);
    layout->addWidget(m_removed);
    m_status = textLine(this, QStringLiteral("reviewFinishedStatus"), theme.textTheme.bodyMedium,
                        colours.error);
    layout->addWidget(m_status);
    layout->addSpacing(24);
    m_back = exitButton(this, QStringLiteral("reviewBackToEditor"), &m_onExit);
    layout->addWidget(m_back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    refreshOnContextChange(this);
    refresh();
}

void ReviewFinishedView::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    refreshPathLines(*m_path, m_session);
    m_done->setText(texts.reviewAllDone());
    m_back->setText(texts.actionBackToEditor());
    // Done before the null check, so the icon is told about a missing session too.
    m_icon->setSession(m_session);
    // Without a session there are no counts or status to read, so the three labels below are left
    // as they are.
    if (m_session == nullptr) {
        return;
    }
    // The mode only selects the verb that goes into the sentence; the number is the session's
    // reviewed count in both cases.
    const bool recall = m_session->mode() == ReviewSessionMode::customRecall;
    m_result->setText(texts.reviewFinishedToday(
        recall ? texts.recallRecalledAction() : texts.recallReviewedAction(),
        static_cast<int>(m_session->reviewedCount())));
    const qint64 removed = m_session->removedCount();
    // With 0 removed cards the line is hidden and emptied; with 3 it shows "Removed 3 cards."
    m_removed->setVisible(removed > 0);
    m_removed->setText(removed > 0 ? reviewRemovedCardsText(removed) : QString());
    // Binding to a const reference works whether the session returns a reference or a temporary,
    // whose life it would extend to the end of this method.
    const std::optional<QString> &status = m_session->statusMessage();
    // Visibility depends on a message being present, not on its length: a present but empty
    // message still takes up a line.
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));
}
