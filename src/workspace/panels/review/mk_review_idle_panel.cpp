// The idle recall panel: its toolbar, the duplicate-id notice and the scrolling column that the
// current-note section and the recall tree fill.

#include "workspace/panels/review/mk_review_idle_panel.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_todo_view_parts.h"
#include "workspace/panels/review/mk_review_idle_panel_rows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kIdlePanelLogArea = QStringLiteral("review");

// Icon, tooltip and accessible name are left out here because they depend on theme and language;
// rebuildToolbar() fills them in.
QToolButton *makeToolbarButton(QWidget *parent, const QString &objectName, int size, int iconSize)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The buttons show only an icon, so the tooltip text doubles as the name a screen reader
// announces.
void describeButton(QToolButton *button, const QString &text)
{
    button->setToolTip(text);
    button->setAccessibleName(text);
}

QColor mutedColorOf(const MkThemeData &theme)
{
    return mkTodoMutedColor(theme);
}

} // namespace

// Colours come from the parent's theme when there is one, otherwise from this widget's own. The
// label's object name is also the key by which message() finds it again.
MkCurrentNoteMessage::MkCurrentNoteMessage(const QString &message, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 6, 0, 8);
    QLabel *label = mkPlainTextLabel(this);
    label->setObjectName(QStringLiteral("currentNoteMessage"));
    label->setText(message);
    label->setWordWrap(true);
    label->setFont(mkScaledFont(font(), MkRecallPanelType::kBodySmall));
    mkSetLabelColor(label, mutedColorOf(MkViewContext::themeOf(parent != nullptr ? parent : this)));
    layout->addWidget(label);
}

// Reads the text back from the child label instead of keeping a second copy. The name must match
// the one set in the constructor, or the result is an empty string.
QString MkCurrentNoteMessage::message() const
{
    const auto *label = findChild<QLabel *>(QStringLiteral("currentNoteMessage"));
    return label != nullptr ? label->text() : QString();
}

MkRecallRoundedBox::MkRecallRoundedBox(const QColor &color, int radius, QWidget *parent)
    : QWidget(parent), m_color(color), m_radius(radius)
{
}

// Without a pen the fill reaches the full rect with no outline; antialiasing keeps the curved
// corners smooth.
void MkRecallRoundedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(rect(), m_radius, m_radius);
}

// Builds the fixed frame once: toolbar, gap, notice slot and scroll area. The settings button must
// be initialised before the indicator, which takes it as parent; the declaration order in the
// class decides that. Later builds only refresh the toolbar buttons and replace the notice and the
// scrolled column.
MkReviewIdlePanel::MkReviewIdlePanel(QWidget *parent)
    : QWidget(parent),
      m_settingsButton(makeToolbarButton(this, QStringLiteral("recallSettingsButton"), 24, 24)),
      m_indexingIndicator(new MkCircularProgressIndicator(16, m_settingsButton)),
      m_currentNoteButton(makeToolbarButton(this, QStringLiteral("recallCurrentNoteButton"),
                                            kToolbarButtonSize, 18)),
      m_summaryButton(makeToolbarButton(this, QStringLiteral("reviewSummaryButton"),
                                        kToolbarButtonSize, 18)),
      m_customRecallButton(makeToolbarButton(this, QStringLiteral("customRecallButton"),
                                             kToolbarButtonSize, 18)),
      m_dueRecallButton(makeToolbarButton(this, QStringLiteral("dueRecallButton"),
                                          kToolbarButtonSize, 18)),
      m_layout(new QVBoxLayout(this)), m_noticeGap(new QWidget(this)),
      m_scroll(new QScrollArea(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("recallToolbar"));
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Button and icon are both 24 px, so padding from the style would leave the icon too little
    // room.
    m_settingsButton->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    auto *indicatorLayout = new QHBoxLayout(m_settingsButton);
    indicatorLayout->setContentsMargins(0, 0, 0, 0);
    indicatorLayout->addWidget(m_indexingIndicator, 0, Qt::AlignCenter);
    // The indicator lies on top of the settings button and would otherwise take the clicks meant
    // for it.
    m_indexingIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indexingIndicator->hide();
    row->addWidget(m_settingsButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    for (QToolButton *button :
         {m_currentNoteButton, m_summaryButton, m_customRecallButton, m_dueRecallButton}) {
        row->addWidget(button);
    }
    m_layout->addWidget(toolbar);
    m_layout->addSpacing(8);
    // The gap below the notice is a widget rather than layout spacing, so that it can be hidden
    // along with the notice. It also marks the place where rebuildNotice() inserts.
    m_noticeGap->setFixedHeight(8);
    m_noticeGap->hide();
    m_layout->addWidget(m_noticeGap);

    m_scroll->setObjectName(QStringLiteral("recallScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, which suits the horizontal scroll bar being off:
    // rows have to elide or wrap instead of running out of reach.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_layout->addWidget(m_scroll, 1);

    // Each button acts through the inputs of the moment.
    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        // Works on a copy of the action, since opening the settings may lead to setInputs(), which
        // would replace the stored function while it is still running.
        if (const std::function<void()> open = m_inputs.onOpenRecallSettings) {
            open();
        }
    });
    connect(m_currentNoteButton, &QToolButton::clicked, this, [this] {
        const AsyncPathsAction recall = m_inputs.onRecallCurrentNote;
        const QList<SrsCard> cards = currentNoteCards();
        if (!recall || cards.isEmpty()) {
            return;
        }
        QStringList paths;
        // One path per file, in order of first appearance: cards from a.md, a.md and b.md give the
        // list a.md, b.md.
        for (const SrsCard &card : cards) {
            if (!paths.contains(card.filePath())) {
                paths.append(card.filePath());
            }
        }
        mkRunDetached(recall(std::move(paths)), QStringLiteral("Could not start recall"),
                      kIdlePanelLogArea);
    });
    connect(m_summaryButton, &QToolButton::clicked, this, [this] {
        if (const std::function<void()> open = m_inputs.onOpenReviewSummary) {
            open();
        }
    });
    // Takes a pointer to a member of Inputs instead of the action itself, so the connection made
    // once here looks the action up at each click and still works after setInputs(). Both buttons
    // hand over the same list, the included files; they differ only in the action they start.
    const auto startWith = [this](AsyncPathsAction Inputs::*action) {
        return [this, action] {
            const AsyncPathsAction start = m_inputs.*action;
            if (!start || m_model.files.included.isEmpty()) {
                return;
            }
            QStringList paths;
            paths.reserve(m_model.files.included.size());
            for (const SrsCardFileStat &file : m_model.files.included) {
                paths.append(file.filePath);
            }
            mkRunDetached(start(std::move(paths)), QStringLiteral("Could not start recall"),
                          kIdlePanelLogArea);
        };
    };
    connect(m_customRecallButton, &QToolButton::clicked, this,
            startWith(&Inputs::onStartCustomRecall));
    connect(m_dueRecallButton, &QToolButton::clicked, this, startWith(&Inputs::onStartReview));

    // Builds once from the default inputs, so model, toolbar and column exist before the first
    // setInputs().
    rebuild();
}

MkReviewIdlePanel::~MkReviewIdlePanel() = default;

// Replaces the inputs as a whole and rebuilds at once. A null clock is swapped for the system
// clock, so code that runs later can rely on the pointer being set.
void MkReviewIdlePanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    if (m_inputs.clock == nullptr) {
        m_inputs.clock = &MkClock::system();
    }
    rebuild();
}

// The toolbar icons are made in a fixed theme colour and do not follow a palette change by
// themselves, so they are made again.
void MkReviewIdlePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        rebuildToolbar();
    }
}

// The order matters. The tree model comes first because the fold map is reconciled against its two
// roots, and the current note's cards are stored before rebuildToolbar(), which reads them and the
// model to decide which buttons are enabled.
void MkReviewIdlePanel::rebuild()
{
    m_model = RecallTreeModel::build(m_inputs.cardFiles, m_inputs.excludedFilePaths,
                                     m_inputs.excludedFolderPaths);
    m_foldMap.reconcile(!m_inputs.cardFiles.isEmpty(), *m_model.included, *m_model.excluded);
    m_currentNoteCards = currentNoteCards();
    rebuildToolbar();
    rebuildNotice();
    rebuildContent();
}

// Can run by itself from changeEvent(), leaving the notice and the scrolled column alone. It
// relies on m_model and m_currentNoteCards from the last rebuild().
void MkReviewIdlePanel::rebuildToolbar()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mutedColorOf(theme);

    const bool indexing = m_inputs.isIndexing;
    m_indexingIndicator->setColor(mkColor(theme.colorScheme.primary));
    m_indexingIndicator->setVisible(indexing);
    // While indexing, the icon is emptied so that the spinner takes its place. The button stays
    // clickable, and its tooltip then names both the indexing and the settings.
    m_settingsButton->setIcon(indexing ? QIcon()
                                       : mkMaterialIcon(QStringLiteral("psychology"), muted,
                                                        MkMaterialIconStyle::outlined));
    describeButton(m_settingsButton,
             indexing ? texts.uiIndexingFiles() + QStringLiteral(" · ") + texts.recallOpenSettings()
                      : texts.recallOpenSettings());

    m_currentNoteButton->setIcon(
        mkMaterialIcon(QStringLiteral("quiz"), muted, MkMaterialIconStyle::outlined));
    describeButton(m_currentNoteButton, texts.recallCurrentNoteCards());
    m_currentNoteButton->setEnabled(bool(m_inputs.onRecallCurrentNote)
                                    && !m_currentNoteCards.isEmpty());

    // Without a workspace the summary, custom and due buttons disappear, while the current-note
    // button stays, as it needs only the open note's cards.
    const bool workspace = !m_inputs.hasNoActiveWorkspace;
    const bool hasIncluded = !m_model.files.included.isEmpty();
    m_summaryButton->setIcon(mkMaterialIcon(QStringLiteral("insights"), muted));
    describeButton(m_summaryButton, texts.uiReviewSummary());
    m_summaryButton->setEnabled(bool(m_inputs.onOpenReviewSummary));
    m_customRecallButton->setIcon(mkMaterialIcon(QStringLiteral("repeat"), muted));
    describeButton(m_customRecallButton, texts.recallCustomRecall());
    m_customRecallButton->setEnabled(bool(m_inputs.onStartCustomRecall) && hasIncluded);
    m_dueRecallButton->setIcon(
        mkMaterialIcon(QStringLiteral("schedule"), muted, MkMaterialIconStyle::outlined));
    describeButton(m_dueRecallButton, texts.recallDueRecall());
    m_dueRecallButton->setEnabled(bool(m_inputs.onStartReview) && hasIncluded);
    for (QToolButton *button : {m_summaryButton, m_customRecallButton, m_dueRecallButton}) {
        button->setVisible(workspace);
    }
}

// Replaces the notice instead of updating it, so the text, the colours and the state of the
// resolve button come from the current inputs.
void MkReviewIdlePanel::rebuildNotice()
{
    if (m_notice != nullptr) {
        m_layout->removeWidget(m_notice);
        m_notice->hide();
        // The resolve button may be the sender of what led here.
        m_notice->deleteLater();
        // The old widget lives on until the event loop deletes it, so the pointer is cleared now.
        // Otherwise the gap below would stay visible and notice() would return a widget about to
        // go.
        m_notice = nullptr;
    }
    if (!m_inputs.cardIdCollisions.isEmpty()) {
        m_notice = buildNotice();
        // Inserting at the gap's index puts the notice between the toolbar's spacing and the gap,
        // above the scroll area.
        m_layout->insertWidget(m_layout->indexOf(m_noticeGap), m_notice);
        m_notice->show();
    }
    m_noticeGap->setVisible(m_notice != nullptr);
}

QWidget *MkReviewIdlePanel::buildNotice()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkColorScheme &scheme = theme.colorScheme;
    // A colour value of 0 counts as not set and falls back to the plain error colour. Background
    // and text are tested separately, so a scheme that sets only one container colour gets a mixed
    // pair.
    const QColor background =
        mkColor(scheme.errorContainer != 0 ? scheme.errorContainer : scheme.error);
    const QColor foreground =
        mkColor(scheme.onErrorContainer != 0 ? scheme.onErrorContainer : scheme.onError);

    auto *box = new MkRecallRoundedBox(background, 8, this);
    box->setObjectName(QStringLiteral("duplicateCardIdNotice"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    // Elided labels keep to one line, for the occurrence rows; the others wrap. Both kinds are
    // returned as QWidget so that the caller can set the object name.
    const auto addLabel = [&](const QString &text, const QFont &font, bool elided) -> QWidget * {
        if (elided) {
            auto *label = new MkElidedLabel(box);
            label->setText(text);
            label->setFont(font);
            label->setTextColor(foreground);
            column->addWidget(label);
            return label;
        }
        QLabel *label = mkPlainTextLabel(box);
        label->setText(text);
        label->setFont(font);
        label->setWordWrap(true);
        mkSetLabelColor(label, foreground);
        column->addWidget(label);
        return label;
    };

    const QList<SrsCardIdCollision> &collisions = m_inputs.cardIdCollisions;
    addLabel(texts.uiDuplicateCardIdGroups(collisions.size()),
             mkScaledFont(font(), MkRecallPanelType::kTitle, QFont::Medium), false)
        ->setObjectName(QStringLiteral("duplicateCardIdTitle"));
    column->addSpacing(6);
    // The limit of 3 applies twice: to the ids and to the occurrences under each id. With 5
    // duplicate ids the title counts 5, three are listed and the last line receives 5 - 3 = 2.
    // Occurrences beyond the third get no such line.
    const qsizetype shown = std::min<qsizetype>(collisions.size(), kNoticeCollisionLimit);
    for (qsizetype index = 0; index < shown; ++index) {
        const SrsCardIdCollision &collision = collisions.at(index);
        addLabel(collision.cardId,
                 mkScaledFont(font(), MkRecallPanelType::kLabelLarge, QFont::Medium), false)
            ->setObjectName(QStringLiteral("duplicateCardId"));
        const qsizetype occurrences =
            std::min<qsizetype>(collision.occurrences.size(), kNoticeCollisionLimit);
        for (qsizetype at = 0; at < occurrences; ++at) {
            const SrsCard &card = collision.occurrences.at(at);
            // The line index counts from 0 and the shown line from 1, so index 0 in a.md reads
            // "a.md:1", then two spaces and the front.
            addLabel(card.filePath() + u':' + QString::number(card.lineIndex() + 1)
                         + QStringLiteral("  ") + card.front(),
                     mkScaledFont(font(), MkRecallPanelType::kBodySmall), true)
                ->setObjectName(QStringLiteral("duplicateCardOccurrence"));
        }
        column->addSpacing(4);
    }
    if (collisions.size() > kNoticeCollisionLimit) {
        addLabel(texts.uiAndMore(collisions.size() - kNoticeCollisionLimit),
                 mkScaledFont(font(), MkRecallPanelType::kBodySmall), false)
            ->setObjectName(QStringLiteral("duplicateCardIdMore"));
    }
    column->addSpacing(6);
    auto *resolve = new QPushButton(box);
    resolve->setObjectName(QStringLiteral("resolveDuplicateIdsButton"));
    resolve->setText(texts.uiResolveDuplicateIDs());
    resolve->setIcon(mkMaterialIcon(QStringLiteral("call_split"),
                                    mkColor(scheme.onSecondaryContainer)));
    resolve->setCursor(Qt::PointingHandCursor);
    mkStyleFilledButton(resolve, mkColor(scheme.secondaryContainer),
                        mkColor(scheme.onSecondaryContainer));
    resolve->setEnabled(bool(m_inputs.onResolveCardIdCollisions));
    // Reads the action at click time. The connection ends with the button, which is deleted
    // together with the notice.
    connect(resolve, &QPushButton::clicked, this, [this] {
        if (const AsyncAction resolveIds = m_inputs.onResolveCardIdCollisions) {
            mkRunDetached(resolveIds(), QStringLiteral("Could not resolve duplicate card IDs"),
                          kIdlePanelLogArea);
        }
    });
    column->addWidget(resolve, 0, Qt::AlignLeft);
    return box;
}

// Builds the scrolled column from scratch and keeps the scroll position across the swap.
void MkReviewIdlePanel::rebuildContent()
{
    // Read before the swap, because setWidget() starts the new widget at the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // takeWidget() gives ownership back to the panel. If the old column stayed in place,
    // setWidget() would delete it at once, even in the middle of a signal from one of its rows.
    if (QWidget *old = m_scroll->takeWidget()) {
        // A row of the old column may be the sender of what led here.
        old->hide();
        old->deleteLater();
    }
    // The rows and the hovered index belong to the old column; a kept index could point at a
    // different card in the new one.
    m_cardRows.clear();
    m_hoveredCard.reset();
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("recallContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildCurrentNoteSection(column);
    // With no workspace there is no tree to show, and the column holds the current-note section
    // alone.
    if (!m_inputs.hasNoActiveWorkspace) {
        buildTreeSections(column);
    }
    column->addStretch(1);
    // The column is handed over only once its layout is in place, as QScrollArea requires, and the
    // scroll area owns it from here on.
    m_scroll->setWidget(m_content);
    // Added to a shown scroll area, it would otherwise wait for the next turn of the loop.
    m_content->show();
    // The scroll bar clamps the value: a position of 400 in a column that now scrolls only to 250
    // ends at 250.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// A missing view model counts as no cloud workspace.
bool MkReviewIdlePanel::isCloudWorkspaceActive() const
{
    return m_inputs.viewModel != nullptr && m_inputs.viewModel->activeCloudWorkspace();
}
