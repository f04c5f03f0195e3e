/*
 * Shows a review session in a scroll area by building a fresh widget tree for its current state
 * whenever something changes. setInputs connects the session's change signal to rebuild, which
 * picks the builder for the state and swaps the result into the scroll area; a palette or language
 * change takes the same path. The one thing the panel updates in place is the running time:
 * buildSummary leaves its label in m_time, and the one-second timer m_tick has it rewritten. The
 * builders read the session without a null check, so they may run only by way of rebuild, which
 * has ruled out null by then.
 */
#include "workspace/panels/review/mk_review_session_panel.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_review_completion_icon.h"
#include "srs/review_session/page/mk_review_state_views.h"
#include "srs/scheduling/mk_review_time.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The rating colours are fixed and do not follow the theme. The top byte is the alpha, FF for
// opaque; the legend's swatches put their own alpha in its place.
constexpr MkArgb kAgainColor = 0xFFF44336;
constexpr MkArgb kHardColor = 0xFFFF9800;
constexpr MkArgb kGoodColor = 0xFF2196F3;
constexpr MkArgb kEasyColor = 0xFF4CAF50;
constexpr MkArgb kDoneCountColor = 0xFF9E9E9E;

// A colour of 0 counts as not set by the theme. Opaque black is 0xFF000000 and is therefore kept,
// but a fully transparent black cannot be asked for on purpose.
MkArgb orFallback(MkArgb colour, MkArgb fallback)
{
    return colour != 0 ? colour : fallback;
}

// The label has no parent yet: the layout it is added to hands it to that layout's widget. An
// explicit colour wins over the style's own, and with neither the label keeps the palette's text
// colour. Vertical centring is always added to the given alignment.
QLabel *textLabel(const QString &text, const MkTextStyle &style, const QFont &base,
                  std::optional<MkArgb> colour = std::nullopt,
                  Qt::Alignment alignment = Qt::AlignHCenter)
{
    auto *label = new QLabel(text);
    // Without this QLabel guesses the format, and a session message holding something like "<b>"
    // would be drawn as markup instead of being shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFont(mkFontFromTextStyle(style, base));
    const std::optional<MkArgb> shown = colour ? colour : style.color;
    if (shown) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, mkColor(*shown));
        label->setPalette(palette);
    }
    return label;
}

// The icon becomes a pixmap in one colour, made for the given pixel ratio, so it does not follow a
// later theme change by itself; the panel's rebuild makes a new one.
QLabel *iconLabel(const QString &name, MkArgb colour, int size, qreal ratio,
                  MkMaterialIconStyle style = MkMaterialIconStyle::filled)
{
    auto *label = new QLabel;
    label->setPixmap(mkMaterialIconPixmap(name, size, mkColor(colour), ratio, style));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The summary box's and the legend's frame: a low surface with a thin outline and round corners.
QFrame *box(const MkThemeData &theme, const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    const QColor fill = mkColor(orFallback(theme.colorScheme.surfaceContainerLow,
                                           theme.colorScheme.surface));
    const QColor border = mkColor(orFallback(theme.colorScheme.outlineVariant,
                                             theme.colorScheme.onBackground));
    // The selector names this one frame because QLabel is itself a QFrame: a plain "QFrame" rule
    // would draw a border round every label inside the box. The object name must therefore stay as
    // it is set here. HexArgb keeps the alpha, which the default form of QColor::name drops.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                        "border-radius: 8px; }")
                             .arg(name, fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    return frame;
}

// Callers cast column->layout() back to QVBoxLayout, which holds only as long as this function
// installs one. The spacing is zero so that the gaps are exactly those the callers add. Loading
// and error widen the alignment to the vertical as well.
QWidget *centredColumn()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignHCenter);
    return column;
}

// The colours are written into the style sheet as text, so a button keeps the theme it was built
// with until the next rebuild replaces it.
QPushButton *outlinedButton(const QString &text, const MkThemeData &theme)
{
    auto *button = new QPushButton(text);
    const QColor line = mkColor(orFallback(theme.colorScheme.outline, theme.colorScheme.onSurface));
    const QColor ink = mkColor(orFallback(theme.colorScheme.primary, theme.colorScheme.onSurface));
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: "
                                         "16px; padding: 6px 16px; color: %2; background: "
                                         "transparent; }")
                              .arg(line.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
    return button;
}

} // namespace

// Until setInputs is called the scroll area is empty and the timer is only configured, not
// started.
MkReviewSessionPanel::MkReviewSessionPanel(QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // The content takes the size of the viewport, which lets labels wrap to the panel's width and
    // gives the stretch at the end of a column room to fill.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] { updateTime(); });
}

MkReviewSessionPanel::~MkReviewSessionPanel() = default;

// May be called again with another session or with none. The old connection is dropped first,
// since otherwise a former session would go on rebuilding the panel. On the first call the
// connection is empty and disconnecting it does nothing.
void MkReviewSessionPanel::setInputs(Inputs inputs)
{
    disconnect(m_sessionConnection);
    m_inputs = std::move(inputs);
    if (m_inputs.session != nullptr) {
        m_sessionConnection = connect(m_inputs.session, &ReviewSessionViewModel::changed, this,
                                      [this] { rebuild(); });
    }
    // The signal tells of later changes only, so the present state has to be drawn here.
    rebuild();
}

// A given clock is held by pointer and read at each call, so it is never copied.
const MkClock &MkReviewSessionPanel::clock() const
{
    return m_inputs.clock != nullptr ? *m_inputs.clock : MkClock::system();
}

// Colours and texts are baked into style sheets, pixmaps and labels while building, so neither
// kind of change can reach the existing content; it is built anew.
void MkReviewSessionPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        rebuild();
    }
}

// Part seconds are cut off, not rounded. Minutes are padded to two digits only behind an hour: 7 s
// gives "0:07", while 3723 s gives "1:02:03".
QString MkReviewSessionPanel::formatDuration(std::chrono::microseconds elapsed)
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const qint64 hours = seconds / 3600;
    // These are the whole minutes left after the hours: for 3723 s, 62 - 60 * 1 = 2. The next line
    // takes the seconds the same way: 3723 - 60 * 62 = 3.
    const qint64 minutes = seconds / 60 - 60 * hours;
    const qint64 rest = seconds - 60 * (seconds / 60);
    const QString secondsText = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    if (hours == 0) {
        return QString::number(minutes) + u':' + secondsText;
    }
    return QString::number(hours) + u':' + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'))
           + u':' + secondsText;
}

// Empty when the present content has no summary, as in the idle, loading and error states.
QString MkReviewSessionPanel::timeText() const
{
    return m_time ? m_time->text() : QString();
}

// Both checks matter: the label exists only in content with a summary, and m_time turns null by
// itself when the label is deleted.
void MkReviewSessionPanel::updateTime()
{
    if (m_time && m_inputs.session != nullptr) {
        m_time->setText(formatDuration(m_inputs.session->elapsed()));
    }
}

// The one way out, shared by the back, done and exit buttons. Without a callback the click does
// nothing.
void MkReviewSessionPanel::exit()
{
    if (m_inputs.onExit) {
        m_inputs.onExit();
    }
}

// Replaces the whole content by what the session's state calls for. The order matters: the timer
// and m_time are reset first, the builders may then set m_time, and only after that is it known
// whether the timer is needed.
void MkReviewSessionPanel::rebuild()
{
    m_tick.stop();
    // The old label lives on until its deferred deletion, so m_time would still point at it if the
    // new content had no summary.
    m_time.clear();
    QWidget *content = nullptr;
    const ReviewSessionViewModel *session = m_inputs.session;
    // A missing session is treated like an idle one and gets an empty widget. This branch is also
    // what allows the builders below to dereference the session.
    if (session == nullptr || session->state() == ReviewSessionState::idle) {
        content = new QWidget;
    } else if (session->state() == ReviewSessionState::loading) {
        content = buildLoading();
    } else if (session->state() == ReviewSessionState::error) {
        content = buildError();
    } else if (session->state() == ReviewSessionState::finished) {
        content = buildFinished();
    } else {
        // Takes every state not named above, so a state added later would land here and be shown
        // as a running review.
        content = buildActive();
    }
    content->setObjectName(QStringLiteral("reviewSessionPanelContent"));
    // A button of the old content may be the one whose click led here: it goes later.
    if (QWidget *old = m_scroll->takeWidget()) {
        // takeWidget has to come before setWidget, which deletes at once the widget it replaces.
        // Taken out, the old content has no parent; it stays hidden until the event loop deletes
        // it.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    // Loading and error leave m_time null and so never tick. Finished content does show the time,
    // but it stands still unless the session says its timing is active.
    if (session != nullptr && m_time && session->isElapsedTimingActive()) {
        m_tick.start();
    }
}

// Shown while the cards are being fetched; it has no summary, since the counts belong to the
// states after it.
QWidget *MkReviewSessionPanel::buildLoading()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QWidget *column = centredColumn();
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    layout->setAlignment(Qt::AlignCenter);
    auto *progress = new MkCircularProgressIndicator(28);
    progress->setColor(mkColor(theme.colorScheme.primary));
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    // A custom recall may take in cards that are not due, so only the other mode speaks of due
    // cards.
    const bool recall = m_inputs.session->mode() == ReviewSessionMode::customRecall;
    layout->addWidget(textLabel(recall ? texts.recallLoadingCards() : texts.recallLoadingDueCards(),
                                theme.textTheme.titleSmall, font()));
    return column;
}

// Shown when the review could not start. The back button is the only control here, and it leaves
// through exit.
QWidget *MkReviewSessionPanel::buildError()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QWidget *column = centredColumn();
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel(QStringLiteral("error_outline"), theme.colorScheme.error, 32,
                                devicePixelRatioF()));
    layout->addSpacing(12);
    layout->addWidget(textLabel(texts.recallCouldNotStart(), theme.textTheme.titleSmall, font()));
    layout->addSpacing(8);
    const std::optional<QString> &message = m_inputs.session->errorMessage();
    // A message that is absent and one that is present but empty both give way to the general
    // text, so the label is never blank for want of a reason.
    QLabel *shown = textLabel(message && !message->isEmpty() ? *message : texts.reviewUnknownError(),
                              theme.textTheme.bodyMedium, font());
    shown->setObjectName(QStringLiteral("reviewSessionErrorMessage"));
    layout->addWidget(shown);
    layout->addSpacing(20);
    QPushButton *back = outlinedButton(texts.uiBack(), theme);
    back->setObjectName(QStringLiteral("reviewSessionBack"));
    connect(back, &QPushButton::clicked, this, [this] { exit(); });
    layout->addWidget(back, 0, Qt::AlignHCenter);
    return column;
}

// Returns null when the session has no status message; buildColumn then leaves out the gap as well
// as the label.
QWidget *MkReviewSessionPanel::buildActionMessage()
{
    const std::optional<QString> &message = m_inputs.session->statusMessage();
    if (!message) {
        return nullptr;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QLabel *label = textLabel(*message, theme.textTheme.bodySmall, font(), theme.colorScheme.error);
    label->setObjectName(QStringLiteral("reviewSessionActionMessage"));
    return label;
}

// Shares buildColumn with the running review, so the counts and any action message stay in the
// same place when the last card is done.
QWidget *MkReviewSessionPanel::buildFinished()
{
    return buildColumn({&MkReviewSessionPanel::buildFinishedView});
}

// The sections appear from top to bottom in the order listed here.
QWidget *MkReviewSessionPanel::buildActive()
{
    return buildColumn({&MkReviewSessionPanel::buildLegend, &MkReviewSessionPanel::buildActivity,
                        &MkReviewSessionPanel::buildFileBar});
}

// Layout spacing is zero, so every gap is written out: 8 px before the message and 20 px before
// each section. Sections are passed as member pointers and are called one by one as the column
// grows; each must return a widget, since the result is added unchecked.
QWidget *MkReviewSessionPanel::buildColumn(std::initializer_list<SectionBuilder> sections)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addWidget(buildSummary());
    if (QWidget *message = buildActionMessage()) {
        layout->addSpacing(8);
        layout->addWidget(message);
    }
    for (const SectionBuilder section : sections) {
        layout->addSpacing(20);
        layout->addWidget((this->*section)());
    }
    // Takes up the height left over, so the sections stay together at the top of a tall panel.
    layout->addStretch(1);
    return column;
}

// Builds the box of counts and, as a side effect, sets m_time, on which the timer in rebuild
// depends.
QWidget *MkReviewSessionPanel::buildSummary()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const ReviewSessionViewModel &session = *m_inputs.session;
    QFrame *frame = box(theme, QStringLiteral("reviewSessionBox"));
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    const MkArgb labelColour = orFallback(theme.colorScheme.onSurfaceVariant,
                                          theme.colorScheme.onSurface);
    MkTextStyle valueStyle = theme.textTheme.labelLarge;
    valueStyle.fontWeight = 700;
    // Adds one line to the box and returns its value label. The label's stretch of 1 pushes the
    // value to the right edge, and the value is found under the row's name plus "Value", as in
    // "summaryTotalValue".
    const auto row = [&](const QString &label, const QString &value, const QString &name) {
        auto *line = new QWidget;
        line->setObjectName(name);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(textLabel(label, theme.textTheme.labelMedium, font(), labelColour,
                                        Qt::AlignLeft),
                              1);
        QLabel *shown = textLabel(value, valueStyle, font(), std::nullopt, Qt::AlignRight);
        shown->setObjectName(name + QStringLiteral("Value"));
        shown->setWordWrap(false);
        lineLayout->addWidget(shown);
        layout->addWidget(line);
        return shown;
    };
    row(texts.summaryTotal(), QString::number(session.totalCount()), QStringLiteral("summaryTotal"));
    row(texts.recallRecalledAction(), QString::number(session.reviewedCount()),
        QStringLiteral("summaryRecalled"));
    // The row appears only once a card has been removed, so an ordinary review shows no zero here.
    if (session.removedCount() > 0) {
        row(texts.uiRemoved(), QString::number(session.removedCount()),
            QStringLiteral("summaryRemoved"));
    }
    row(texts.summaryRemaining(), QString::number(session.remainingCount()),
        QStringLiteral("summaryRemaining"));
    // The value label is kept for the timer. Its first text is set here, so the right time stands
    // there before the first tick and also when no tick follows.
    m_time = row(texts.summaryTimeToday(), formatDuration(session.elapsed()),
                 QStringLiteral("summaryTime"));
    return frame;
}

// Asks the session what each rating would do to the current card and answers for the one given. An
// empty string means there is nothing to show: no session, no projection for the rating, or one
// without a due time.
QString MkReviewSessionPanel::intervalLabel(SrsRating rating) const
{
    if (m_inputs.session == nullptr) {
        return {};
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // One reading of the clock serves both the projections and the day count, so the two cannot
    // disagree if midnight passes in between.
    const MkDateTime now = clock().now().toUtc();
    const QList<ReviewProjection> projections =
        m_inputs.session->ratingProjections(m_inputs.session->currentCard(), now);
    for (const ReviewProjection &projection : projections) {
        if (projection.rating != rating || !projection.schedule.due()) {
            continue;
        }
        const qint64 days = localReviewDayOffset(*projection.schedule.due(), now);
        // Only exactly 1 takes the singular; 0 and 2 both take the plural.
        return QString::number(days) + u' ' + (days == 1 ? texts.uiDay() : texts.fileSearchDays());
    }
    return {};
}

// Pairs each rating with its colour and the interval it would give the current card. The intervals
// are worked out while building, so they change with the session's next change and not with the
// clock.
QWidget *MkReviewSessionPanel::buildLegend()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QFrame *frame = box(theme, QStringLiteral("reviewSessionLegend"));
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    const MkArgb labelColour = orFallback(theme.colorScheme.onSurfaceVariant,
                                          theme.colorScheme.onSurface);
    struct Entry
    {
        SrsRating rating;
        QString text;
        MkArgb colour;
        const char *name;
    };
    const Entry entries[] = {
        {SrsRating::again, texts.ratingAgain(), kAgainColor, "legendAgain"},
        {SrsRating::hard, texts.ratingHard(), kHardColor, "legendHard"},
        {SrsRating::good, texts.ratingGood(), kGoodColor, "legendGood"},
        {SrsRating::easy, texts.ratingEasy(), kEasyColor, "legendEasy"},
    };
    for (const Entry &entry : entries) {
        auto *line = new QWidget;
        line->setObjectName(QString::fromLatin1(entry.name));
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(8);
        auto *swatch = new QFrame;
        swatch->setObjectName(QStringLiteral("legendSwatch"));
        swatch->setFixedSize(14, 14);
        QColor fill = mkColor(entry.colour);
        // The same colour serves twice, faint inside and stronger at the edge. For the first entry
        // 0.22 gives an alpha of 56, written "#38f44336", and 0.60 gives 153, written "#99f44336".
        fill.setAlphaF(0.22);
        QColor border = mkColor(entry.colour);
        border.setAlphaF(0.60);
        swatch->setStyleSheet(QStringLiteral("QFrame#legendSwatch { background: %1; border: 1px "
                                             "solid %2; border-radius: 3px; }")
                                  .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
        lineLayout->addWidget(swatch);
        QLabel *name = textLabel(entry.text, theme.textTheme.labelMedium, font(), std::nullopt,
                                 Qt::AlignLeft);
        name->setWordWrap(false);
        lineLayout->addWidget(name, 1);
        const QString interval = intervalLabel(entry.rating);
        // Without an interval the line simply ends after the rating's name; no empty label is
        // added.
        if (!interval.isEmpty()) {
            QLabel *shown = textLabel(interval, theme.textTheme.labelMedium, font(), labelColour,
                                      Qt::AlignRight);
            shown->setObjectName(QStringLiteral("legendInterval"));
            shown->setWordWrap(false);
            lineLayout->addWidget(shown);
        }
        layout->addWidget(line);
    }
    return frame;
}

// Names the kind of review and how far it has come. The mode decides the icon, the heading and the
// verb in the count of cards done.
QWidget *MkReviewSessionPanel::buildActivity()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const ReviewSessionViewModel &session = *m_inputs.session;
    const bool recall = session.mode() == ReviewSessionMode::customRecall;
    QWidget *column = centredColumn();
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    layout->addWidget(iconLabel(recall ? QStringLiteral("school") : QStringLiteral("psychology"),
                                theme.colorScheme.primary, 32, devicePixelRatioF(),
                                MkMaterialIconStyle::outlined));
    layout->addSpacing(12);
    layout->addWidget(textLabel(recall ? texts.recallCustomRecall() : texts.recallInProgress(),
                                theme.textTheme.titleSmall, font()));
    layout->addSpacing(8);
    QLabel *remaining = textLabel(texts.recallCardsRemaining(session.remainingCount()),
                                  theme.textTheme.bodyMedium, font());
    remaining->setObjectName(QStringLiteral("activityRemaining"));
    layout->addWidget(remaining);
    layout->addSpacing(4);
    QLabel *done = textLabel(
        texts.recallCountDone(session.reviewedCount(), recall ? texts.recallRecalledActionLower()
                                                              : texts.recallReviewedActionLower()),
        theme.textTheme.bodyMedium, font(), kDoneCountColor);
    done->setObjectName(QStringLiteral("activityDone"));
    layout->addWidget(done);
    return column;
}

// The buttons are enabled or not by what the session answers at this moment; the rebuild on its
// next change brings them up to date. The stretches on both sides keep the three buttons in the
// middle.
QWidget *MkReviewSessionPanel::buildFileBar()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    ReviewSessionViewModel *session = m_inputs.session;
    auto *bar = new QWidget;
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    const QColor ink = mkColor(orFallback(theme.colorScheme.onSurfaceVariant,
                                          theme.colorScheme.onSurface));
    const auto button = [&](const QString &icon, const QString &tip, const QString &name,
                            bool enabled) {
        auto *tool = new QToolButton;
        tool->setObjectName(name);
        tool->setAutoRaise(true);
        tool->setIcon(mkMaterialIcon(icon, ink));
        tool->setIconSize(QSize(24, 24));
        tool->setToolTip(tip);
        tool->setEnabled(enabled);
        layout->addWidget(tool);
        return tool;
    };
    // The session is not owned by the panel and may be gone before a click arrives. The handlers
    // capture this pointer by value, and it turns null when the session is destroyed, so a late
    // click is ignored.
    QPointer<ReviewSessionViewModel> guarded(session);
    QToolButton *previous = button(QStringLiteral("skip_previous"),
                                   texts.reviewFirstCardPreviousFile(),
                                   QStringLiteral("reviewPreviousFile"),
                                   session->canGoToPreviousFile());
    connect(previous, &QToolButton::clicked, this, [guarded] {
        if (guarded) {
            mkAwaitAndLog(QStringLiteral("review"), QStringLiteral("Could not go to the file"),
                          guarded->goToFirstCardOfPreviousFile());
        }
    });
    QToolButton *next = button(QStringLiteral("skip_next"), texts.reviewFirstCardNextFile(),
                               QStringLiteral("reviewNextFile"), session->canGoToNextFile());
    connect(next, &QToolButton::clicked, this, [guarded] {
        if (guarded) {
            mkAwaitAndLog(QStringLiteral("review"), QStringLiteral("Could not go to the file"),
                          guarded->goToFirstCardOfNextFile());
        }
    });
    QToolButton *exitButton = button(QStringLiteral("exit_to_app"), texts.reviewExitRecall(),
                                     QStringLiteral("reviewExit"), true);
    connect(exitButton, &QToolButton::clicked, this, [this] { exit(); });
    layout->addStretch(1);
    return bar;
}

// The result, placed below the summary that buildColumn adds. The done button leaves through the
// same exit as the button in the file bar of a running review.
QWidget *MkReviewSessionPanel::buildFinishedView()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const ReviewSessionViewModel &session = *m_inputs.session;
    QWidget *column = centredColumn();
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    layout->addWidget(new ReviewCompletionIcon(&session, 32));
    layout->addSpacing(12);
    layout->addWidget(textLabel(texts.recallDone(), theme.textTheme.titleSmall, font()));
    layout->addSpacing(8);
    QLabel *reviewed = textLabel(texts.recallReviewedCards(session.reviewedCount()),
                                 theme.textTheme.bodyMedium, font());
    reviewed->setObjectName(QStringLiteral("finishedReviewed"));
    layout->addWidget(reviewed);
    // As in the summary, removed cards are mentioned only if there are some.
    if (session.removedCount() > 0) {
        layout->addSpacing(4);
        const QString text = reviewRemovedCardsText(session.removedCount());
        QLabel *removed = textLabel(text, theme.textTheme.bodyMedium, font(),
                                    orFallback(theme.colorScheme.onSurfaceVariant,
                                               theme.colorScheme.onSurface));
        removed->setObjectName(QStringLiteral("finishedRemoved"));
        layout->addWidget(removed);
    }
    layout->addSpacing(20);
    QPushButton *done = outlinedButton(texts.recallDone(), theme);
    done->setObjectName(QStringLiteral("reviewSessionDone"));
    connect(done, &QPushButton::clicked, this, [this] { exit(); });
    layout->addWidget(done, 0, Qt::AlignHCenter);
    return column;
}
