// The idle recall panel's first section: the cards of the note in the active pane, by line,
// each opening the note at its line.

#include "workspace/panels/review/mk_review_idle_panel.h"

#include "config/mk_workspace_index_exclude_rule.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/cards/mk_srs_date.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_indexed_document_location.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_todo_view_parts.h"
#include "workspace/panels/review/mk_review_idle_panel_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pads with a leading zero to at least two digits: 7 gives "07" and 12 stays "12".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// Gives the label at the right of a card row: new, due now, or the date on which the card falls
// due. The order matters, because the due date is dereferenced only after new and already due
// cards have returned.
QString MkReviewIdlePanel::dueText(const SrsCard &card, const MkDateTime &now,
                                   const AppLocalizations &texts)
{
    if (card.isNew()) {
        return texts.recallCardNew();
    }
    if (card.isDueAt(now)) {
        return texts.recallCardDue();
    }
    const MkDateTime &due = *card.schedule().due();
    // A UTC due time is a moment, so it is converted to local time and shown with hours and
    // minutes, such as 09:05 after the date. Any other due value is shown as a date alone.
    if (due.isUtc()) {
        const MkDateTime local = due.toLocal();
        return formatSrsDate(local) + u' ' + twoDigits(local.hour()) + u':'
               + twoDigits(local.minute());
    }
    return formatSrsDate(due);
}

// Reduces each run of white space, line breaks included, to one space and drops it at both ends,
// so a card front fits on one row.
QString MkReviewIdlePanel::singleLineFront(const QString &front)
{
    QString single;
    single.reserve(front.size());
    bool pendingSpace = false;
    for (const QChar unit : front) {
        if (mkIsWhiteSpace(unit.unicode())) {
            // A space is only noted here and written before the next visible character. "  a \n b
            // " thus becomes "a b": leading space finds single empty, and trailing space is never
            // followed by a character.
            pendingSpace = !single.isEmpty();
            continue;
        }
        if (pendingSpace) {
            single.append(u' ');
            pendingSpace = false;
        }
        single.append(unit);
    }
    return single;
}

// Picks the cards that belong to the active note and sorts them by line. Without a current note
// the list is empty.
QList<SrsCard> MkReviewIdlePanel::currentNoteCards() const
{
    QList<SrsCard> found;
    if (!m_inputs.currentNotePath) {
        return found;
    }
    const std::optional<QString> &root = m_inputs.rootDirectory;
    // An empty root is treated like a missing one, as openCurrentCard() does too.
    const bool relative = root && !root->isEmpty();
    // Without a root the note's cards carry its own path, which is compared in the same normal
    // form, so a leading "/" on both sides does not keep them apart.
    const QString key = relative ? relativePatternPath(*m_inputs.currentNotePath, *root)
                                 : normalizeReviewExclusionPath(*m_inputs.currentNotePath);
    for (const SrsCard &card : m_inputs.cards) {
        // Backslashes become slashes first, so "notes\a.md" and "notes/a.md" count as the same
        // note. With a root the card path is then compared directly with the note's path relative
        // to that root.
        QString path = card.filePath();
        path.replace(u'\\', u'/');
        if ((relative ? path : normalizeReviewExclusionPath(path)) == key) {
            found.append(card);
        }
    }
    // The stable sort keeps cards on the same line in the order in which the inputs list them.
    std::stable_sort(found.begin(), found.end(), [](const SrsCard &a, const SrsCard &b) {
        return a.lineIndex() < b.lineIndex();
    });
    return found;
}

// Without a view model the section is shown, since there is no stored choice to hide it.
bool MkReviewIdlePanel::showCurrentNote() const
{
    return m_inputs.viewModel == nullptr || m_inputs.viewModel->recallCurrentNoteSectionVisible();
}

// Stores the opposite of the current value in the view model and rebuilds. Without a view model
// the click has no effect and the section stays visible.
void MkReviewIdlePanel::toggleCurrentNoteVisibility()
{
    if (m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setRecallCurrentNoteSectionVisible(!showCurrentNote());
        rebuildContent();
    }
}

// due and total come from the caller, so the header can show them even when the cards below are
// hidden. The widget starts without a parent and gets one when the caller adds it to the column's
// layout.
QWidget *MkReviewIdlePanel::buildCurrentNoteHeader(int due, int total)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mkTodoMutedColor(theme);
    const bool shown = showCurrentNote();

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("currentNoteHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    auto *visibility = new QToolButton(header);
    visibility->setObjectName(QStringLiteral("currentNoteVisibilityButton"));
    visibility->setAutoRaise(true);
    visibility->setMinimumSize(20, 20);
    visibility->setIconSize(QSize(18, 18));
    visibility->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    visibility->setIcon(mkMaterialIcon(shown ? QStringLiteral("expand_more")
                                             : QStringLiteral("chevron_right"),
                                       muted));
    visibility->setToolTip(shown ? QStringLiteral("Hide Current note")
                                 : QStringLiteral("Show Current note"));
    connect(visibility, &QToolButton::clicked, this, [this] { toggleCurrentNoteVisibility(); });
    row->addWidget(visibility);

    QLabel *title = mkPlainTextLabel(header);
    title->setText(texts.uiCurrentNote());
    title->setFont(mkScaledFont(font(), MkRecallPanelType::kTitleSmall, QFont::Bold));
    row->addWidget(title);
    row->addSpacing(8);
    auto *counts = new MkElidedLabel(header);
    counts->setObjectName(QStringLiteral("currentNoteCounts"));
    counts->setText(texts.recallDueTotal(due, total));
    counts->setFont(mkScaledFont(font(), MkRecallPanelType::kLabelMedium, QFont::Medium));
    counts->setTextColor(muted);
    counts->setTextAlignment(Qt::AlignRight);
    row->addWidget(counts, 1);
    return header;
}

// Works on m_currentNoteCards, which must be filled beforehand, and needs a clock in the inputs.
// The due cards are counted before the visibility check, because the header shows the count in
// either case.
void MkReviewIdlePanel::buildCurrentNoteSection(QVBoxLayout *column)
{
    const MkDateTime now = m_inputs.clock->now();
    int due = 0;
    for (const SrsCard &card : m_currentNoteCards) {
        if (card.isDueAt(now)) {
            ++due;
        }
    }
    column->addWidget(buildCurrentNoteHeader(due, int(m_currentNoteCards.size())));
    if (!showCurrentNote()) {
        return;
    }
    // The first message that fits wins. A note outside the workspace is reported as such before
    // the code looks at whether there is a path or any cards.
    if (m_inputs.isCurrentNoteOutsideWorkspace) {
        column->addWidget(
            new MkCurrentNoteMessage(QStringLiteral("This file is outside the current workspace."),
                                     this));
    } else if (!m_inputs.currentNotePath) {
        column->addWidget(new MkCurrentNoteMessage(QStringLiteral("No saved note open."), this));
    } else if (m_currentNoteCards.isEmpty()) {
        column->addWidget(new MkCurrentNoteMessage(QStringLiteral("No cards in this note."), this));
    } else {
        for (qsizetype index = 0; index < m_currentNoteCards.size(); ++index) {
            // index also identifies the row for hovering, so rows are built in list order.
            column->addWidget(buildCurrentNoteCardRow(m_currentNoteCards.at(index), int(index)));
        }
    }
}

// Builds a card row, hooks up its callbacks and records it in m_cardRows. index has to equal the
// row's position in that list, because setHoveredCard() compares the two; the list must therefore
// be empty when a new set of rows is started.
QWidget *MkReviewIdlePanel::buildCurrentNoteCardRow(const SrsCard &card, int index)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QString due =
        dueText(card, m_inputs.clock->now(), MkViewContext::localizationsOf(this));
    auto *row = new CardRow(singleLineFront(card.front()), due,
                            mkScaledFont(font(), MkRecallPanelType::kBodyMedium),
                            mkScaledFont(font(), MkRecallPanelType::kLabelSmall, QFont::Medium),
                            mkColor(theme.colorScheme.onSurface), mkTodoMutedColor(theme));
    row->setObjectName(QStringLiteral("currentNoteCardRow"));
    // A row leaving clears the mark only when it is still its own, so the order in which the
    // old row's leave and the new row's enter arrive does not matter.
    row->onEnter = [this, index] { setHoveredCard(index); };
    row->onLeave = [this, index] {
        if (m_hoveredCard == index) {
            setHoveredCard(std::nullopt);
        }
    };
    // The card is captured by value, so a tap still has valid data after the card list has been
    // replaced. An exception from opening is logged here instead of escaping into Qt's event
    // handling.
    row->onTap = [this, card] {
        mkCatchAndLog(QStringLiteral("review"), QStringLiteral("Could not open the card"),
                      [&] { openCurrentCard(card); });
    };
    m_cardRows.append(row);
    return row;
}

// Marks one row as hovered and clears the others, so no two rows are marked at once. With index 2
// only the third row matches; with no index the comparison fails for each row and all are cleared.
void MkReviewIdlePanel::setHoveredCard(std::optional<int> index)
{
    m_hoveredCard = index;
    for (qsizetype at = 0; at < m_cardRows.size(); ++at) {
        if (CardRow *row = m_cardRows.at(at)) {
            row->setHovered(index == int(at));
        }
    }
}

// Opens the note at the card's line by one of two routes. A cloud workspace without a root
// directory goes through the view model with a line location; in other cases the panel's owner
// gets the line through onOpenCurrentNoteLine.
void MkReviewIdlePanel::openCurrentCard(const SrsCard &card)
{
    const int line = int(card.lineIndex());
    const std::optional<QString> &root = m_inputs.rootDirectory;
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if ((!root || root->isEmpty()) && isCloudWorkspaceActive() && m_inputs.currentNotePath) {
        if (model == nullptr || !model->openIndexedDocument) {
            return;
        }
        // Opening may lead to the view model being destroyed, so the guard is checked before its
        // closeMobilePanel is called.
        const QPointer<MkWorkspaceViewModel> guard(model);
        QCoro::Task<void> opening = model->openIndexedDocument(
            *m_inputs.currentNotePath,
            MkIndexedDocumentLocation{MkIndexedDocumentLocationKind::line, line});
        mkAwaitAndLog(QStringLiteral("review"), QStringLiteral("Could not open the card"),
                      std::move(opening));
        if (guard && guard->closeMobilePanel) {
            guard->closeMobilePanel();
        }
        return;
    }
    // Runs a copy, because opening the line may give the panel new inputs and so replace the
    // stored callback while it is running.
    if (const std::function<void(int)> open = m_inputs.onOpenCurrentNoteLine) {
        open(line);
    }
}

// Keeps the front's font and colour as the plain look that setHovered() returns to. The front
// label takes the free width and is elided, so the due text stays fully visible.
MkReviewIdlePanel::CardRow::CardRow(const QString &front, const QString &due,
                                    const QFont &frontFont, const QFont &dueFont,
                                    const QColor &textColor, const QColor &mutedColor,
                                    QWidget *parent)
    : QWidget(parent), m_front(new MkElidedLabel(this)), m_due(mkPlainTextLabel(this)),
      m_frontFont(frontFont), m_textColor(textColor)
{
    setFixedHeight(kCardRowHeight);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    m_front->setText(front);
    m_front->setFont(frontFont);
    m_front->setTextColor(textColor);
    row->addWidget(m_front, 1);
    row->addSpacing(6);
    m_due->setText(due);
    m_due->setFont(dueFont);
    mkSetLabelColor(m_due, mutedColor);
    row->addWidget(m_due);
}

// Underlines and recolours the front text only; the due text keeps its muted colour. The font is
// derived from the stored one, so the underline goes away again on leave.
void MkReviewIdlePanel::CardRow::setHovered(bool hovered)
{
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    QFont font = m_frontFont;
    font.setUnderline(hovered);
    m_front->setFont(font);
    m_front->setTextColor(hovered ? QColor::fromRgba(kMkRecallHoverColor) : m_textColor);
}

// The row does not mark itself. It reports to the panel, which decides through setHoveredCard()
// which row is marked.
void MkReviewIdlePanel::CardRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (onEnter) {
        onEnter();
    }
}

void MkReviewIdlePanel::CardRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (onLeave) {
        onLeave();
    }
}

void MkReviewIdlePanel::CardRow::mousePressEvent(QMouseEvent *event)
{
    // Any button other than the left one clears the mark, so pressing it in between cancels a tap
    // in progress.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void MkReviewIdlePanel::CardRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press on this row and a left release inside it, so dragging off the row
    // before letting go cancels it.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton
                        && rect().contains(event->position().toPoint());
    // Reset before onTap runs, because the row may no longer exist afterwards.
    m_pressed = false;
    event->accept();
    if (tapped && onTap) {
        // Opening may hand the panel new inputs, which replaces this row: run a copy.
        const std::function<void()> tap = onTap;
        tap();
    }
}
