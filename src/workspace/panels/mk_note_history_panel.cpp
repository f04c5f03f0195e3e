/*
 * Shows the open editor panes above a list of recently opened notes. setInputs stores the values
 * and callbacks in m_inputs and calls rebuild, which refreshes texts and colours and then
 * recreates both groups of rows; palette and font changes take the same path. A tap runs back
 * through a callback in m_inputs or through openRecent to the view model, and may cause another
 * rebuild while the tapped row is still handling its event. For that reason replaced rows are
 * hidden and deleted later, and callbacks are copied before they are called.
 */
#include "workspace/panels/mk_note_history_panel.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRowIconSize = 16;

// Used for displayed text only: "work\plan.md" becomes "work/plan.md". The path that opens a note
// is left as it is.
QString withForwardSlashes(QString text)
{
    text.replace(u'\\', u'/');
    return text;
}

// A file name without its last extension; a name that only has one (".notes") stays whole.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "plan.tar.gz" gives "plan.tar". A dot at position 0, or no dot at all (-1), keeps the whole
    // name.
    return dot > 0 ? name.left(dot) : name;
}

// The tooltip of a path, at most `NoteHistoryPanel::kToolTipWidth` wide: a longer path wraps
// after its separators. Shown as text, never as markup.
QString boundedToolTip(const QString &path, const QFont &font)
{
    if (QFontMetrics(font).horizontalAdvance(path) <= NoteHistoryPanel::kToolTipWidth) {
        return mkPlainToolTip(path);
    }
    // Escaping comes first, since it would otherwise turn the inserted character references into
    // visible text. "a/b&c" becomes "a/&#8203;b&amp;c": the zero-width space after the slash
    // allows a line break there without showing anything.
    QString escaped = path.toHtmlEscaped();
    escaped.replace(u'/', QStringLiteral("/&#8203;"));
    // The table's width attribute is what limits the markup to kToolTipWidth.
    return QStringLiteral("<table width=\"") + QString::number(NoteHistoryPanel::kToolTipWidth)
         + QStringLiteral("\"><tr><td>") + escaped + QStringLiteral("</td></tr></table>");
}

// A recent note: its title, its folder below it and the hover look; tapping runs the action.
class NoteHistoryRow final : public QWidget
{
public:
    NoteHistoryRow(const QString &title, const std::optional<QString> &subtitle,
                   std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap)), m_title(new MkElidedLabel(this))
    {
        // recentRows finds the rows by this name, so the two must stay the same.
        setObjectName(QStringLiteral("noteHistoryRow"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(1);
        m_title->setObjectName(QStringLiteral("noteHistoryTitle"));
        m_title->setText(title);
        layout->addWidget(m_title);
        // Without a subtitle no label is created and m_subtitle stays null, so the row is only as
        // high as its title.
        if (subtitle) {
            m_subtitle = new MkElidedLabel(this);
            m_subtitle->setObjectName(QStringLiteral("noteHistorySubtitle"));
            // Written as floating-point numbers because the integer division 12 / 13 would give 0.
            m_subtitle->setFont(mkScaledFont(font(), 12.0 / 13.0));
            m_subtitle->setText(*subtitle);
            layout->addWidget(m_subtitle);
        }
        refreshLook();
    }

    bool isHovered() const { return m_hovered; }
    MkElidedLabel *title() const { return m_title; }
    MkElidedLabel *subtitle() const { return m_subtitle; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        setHovered(true);
    }

    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        setHovered(false);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ParentChange) {
            refreshLook();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        // Unless hovered the row paints no background, and what lies behind it shows through.
        if (!m_hovered) {
            return;
        }
        const MkThemeData &theme = MkViewContext::themeOf(this);
        QPainter painter(this);
        // A surfaceContainerHighest of 0 counts as not set, and the plain surface colour takes its
        // place.
        painter.fillRect(rect(), mkColor(theme.colorScheme.surfaceContainerHighest != 0
                                             ? theme.colorScheme.surfaceContainerHighest
                                             : theme.colorScheme.surface));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // An accepted left press stays with the row; presses of other buttons are passed on to the
        // parent.
        event->setAccepted(event->button() == Qt::LeftButton);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Letting go outside the row cancels the tap: in a row 40 px high, a release at y = 50
        // does nothing.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())
            || !m_onTap) {
            return;
        }
        // The tap may rebuild the panel that holds this row: run a copy.
        const std::function<void()> tap = m_onTap;
        tap();
    }

private:
    void setHovered(bool hovered)
    {
        if (m_hovered == hovered) {
            return;
        }
        m_hovered = hovered;
        // The hover look has two halves: refreshLook recolours the title, and update brings
        // paintEvent to draw or drop the background.
        refreshLook();
        update();
    }

    void refreshLook()
    {
        // The theme is read anew each time, so no colour is stored in the row.
        const MkThemeData &theme = MkViewContext::themeOf(this);
        m_title->setTextColor(m_hovered ? mkColor(NoteHistoryPanel::kHoveredTitleColor)
                                        : mkColor(theme.colorScheme.onSurface));
        if (m_subtitle != nullptr) {
            m_subtitle->setTextColor(mkTodoMutedColor(theme));
        }
    }

    std::function<void()> m_onTap;
    MkElidedLabel *m_title;
    MkElidedLabel *m_subtitle = nullptr;
    bool m_hovered = false;
};

} // namespace

// The pane row of the open-panes section.
class NoteHistoryPanel::Parts
{
public:
    // Colours and weight are fixed when the row is built, so a change of active pane or theme
    // needs a new row, which rebuildPanes makes. An active pane gets the primary colour for its
    // icon and a bold title in onSurface; an inactive one is muted throughout.
    static QWidget *paneRow(const QString &title, bool active, std::function<void()> onTap,
                            QWidget *parent)
    {
        const MkThemeData &theme = MkViewContext::themeOf(parent);
        const QColor color = active ? mkColor(theme.colorScheme.primary) : mkTodoMutedColor(theme);
        auto *row = new MkTappableRow(std::move(onTap), parent);
        // paneRows looks for this name among the direct children of m_panes.
        row->setObjectName(QStringLiteral("notePaneRow"));
        row->setProperty("active", active);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 5, 12, 5);
        layout->setSpacing(8);
        auto *icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("notePaneIcon"));
        icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("description"), kRowIconSize, color,
                                             row->devicePixelRatioF(),
                                             MkMaterialIconStyle::outlined));
        // A pixmap does not tell which colour it was drawn in, so the colour is kept beside it as
        // a property.
        icon->setProperty("iconColor", color);
        layout->addWidget(icon);
        auto *label = new MkElidedLabel(row);
        label->setObjectName(QStringLiteral("notePaneTitle"));
        label->setText(title);
        label->setFont(mkScaledFont(row->font(), 1.0, active ? QFont::Bold : QFont::Normal));
        label->setTextColor(active ? mkColor(theme.colorScheme.onSurface) : color);
        // The stretch gives the title all the width the icon leaves.
        layout->addWidget(label, 1);
        return row;
    }
};

// Builds the fixed frame once: header, pane rows, divider, recent label, then the list and the
// empty message. Later rebuilds change only the contents, never this order.
NoteHistoryPanel::NoteHistoryPanel(QWidget *parent)
    : QWidget(parent)
    , m_openLabel(mkPlainTextLabel(this))
    , m_splitButton(mkPanelHeaderButton(this))
    , m_panes(new QWidget(this))
    , m_panesLayout(new QVBoxLayout(m_panes))
    , m_divider(new QWidget(this))
    , m_recentLabel(mkPlainTextLabel(this))
    , m_recentList(new QScrollArea(this))
    , m_emptyRecent(new QWidget(this))
    , m_emptyIcon(new QLabel(m_emptyRecent))
    , m_emptyText(mkPlainTextLabel(m_emptyRecent))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 4, 6, 2);
    m_openLabel->setObjectName(QStringLiteral("noteHistoryOpenLabel"));
    header->addWidget(m_openLabel, 1);
    m_splitButton->setObjectName(QStringLiteral("noteHistorySplitButton"));
    connect(m_splitButton, &QToolButton::clicked, this, [this] {
        // The callback is copied because it may lead to setInputs, which would replace the stored
        // function while it runs.
        if (const std::function<void()> toggle = m_inputs.onToggleSplit) {
            toggle();
        }
    });
    header->addWidget(m_splitButton);
    layout->addLayout(header);

    m_panesLayout->setContentsMargins(0, 0, 0, 6);
    m_panesLayout->setSpacing(0);
    layout->addWidget(m_panes);

    m_divider->setFixedHeight(1);
    // The divider has no drawing of its own; it is visible because its background is filled with
    // the Window colour that rebuild sets.
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);

    m_recentLabel->setObjectName(QStringLiteral("noteHistoryRecentLabel"));
    m_recentLabel->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(m_recentLabel);

    m_recentList->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so with the horizontal bar off the titles have to fit
    // the panel and are elided.
    m_recentList->setWidgetResizable(true);
    m_recentList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_recentList->viewport()->setAutoFillBackground(false);
    // The list and the empty message have the same stretch and take the same place, as
    // rebuildRecent shows one and hides the other.
    layout->addWidget(m_recentList, 1);

    m_emptyRecent->setObjectName(QStringLiteral("noteHistoryEmpty"));
    auto *empty = new QVBoxLayout(m_emptyRecent);
    empty->addStretch(1);
    m_emptyIcon->setObjectName(QStringLiteral("noteHistoryEmptyIcon"));
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyIcon);
    m_emptyText->setObjectName(QStringLiteral("noteHistoryEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyText);
    // One part of the free height goes above the message and two below, so it sits higher than the
    // middle: of 300 px to spare, 100 are above.
    empty->addStretch(2);
    layout->addWidget(m_emptyRecent, 1);
    // Fills in texts, colours and a first pane row, so the panel is complete before setInputs is
    // called.
    rebuild();
}

NoteHistoryPanel::~NoteHistoryPanel() = default;

void NoteHistoryPanel::setInputs(Inputs inputs)
{
    // The whole set is replaced and nothing is merged, so a callback left out by the caller is
    // gone afterwards.
    m_inputs = std::move(inputs);
    rebuild();
}

QList<QWidget *> NoteHistoryPanel::paneRows() const
{
    QList<QWidget *> rows;
    for (QWidget *row : m_panes->findChildren<QWidget *>(QStringLiteral("notePaneRow"),
                                                        Qt::FindDirectChildrenOnly)) {
        // Replaced rows remain children of m_panes until the event loop deletes them. Just after a
        // rebuild with two panes there can be four matching children, of which the two marked ones
        // are skipped.
        if (!row->property("mkRemoved").toBool()) {
            rows.append(row);
        }
    }
    return rows;
}

QList<QWidget *> NoteHistoryPanel::recentRows() const
{
    // isVisibleTo asks whether the list would show if the panel did, so the answer is also right
    // while the panel itself is hidden.
    if (m_recentBody == nullptr || !m_recentList->isVisibleTo(this)) {
        return {};
    }
    return m_recentBody->findChildren<QWidget *>(QStringLiteral("noteHistoryRow"),
                                                 Qt::FindDirectChildrenOnly);
}

void NoteHistoryPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Row colours, icons and fonts are set when rows are built, so either change calls for a
    // rebuild. rebuild sets palettes and fonts on child widgets only, which keeps it from
    // triggering itself here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        rebuild();
    }
}

void NoteHistoryPanel::rebuild()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mkTodoMutedColor(theme);
    // The headings are sized relative to the panel's own font, so they follow when it changes.
    const QFont small = mkScaledFont(font(), 12.0 / 13.0, QFont::DemiBold);

    m_openLabel->setText(texts.menuOpen());
    m_openLabel->setFont(small);
    mkSetLabelColor(m_openLabel, muted);
    // Icon and tooltip describe what a click will do, not the current state: while split, they
    // offer to close the split.
    m_splitButton->setIcon(m_inputs.isSplit
                               ? mkMaterialIcon(QStringLiteral("crop_square"), muted)
                               : mkMaterialIcon(QStringLiteral("vertical_split"), muted,
                                                MkMaterialIconStyle::outlined));
    m_splitButton->setToolTip(mkPlainToolTip(m_inputs.isSplit ? QStringLiteral("Close split")
                                                              : QStringLiteral("Split editor")));
    // With no callback a click could do nothing, so the button is disabled.
    m_splitButton->setEnabled(bool(m_inputs.onToggleSplit));

    QPalette line = m_divider->palette();
    // A divider colour of 0 counts as not set and falls back to outlineVariant.
    line.setColor(QPalette::Window, mkColor(theme.dividerColor != 0
                                                ? theme.dividerColor
                                                : theme.colorScheme.outlineVariant));
    m_divider->setPalette(line);

    m_recentLabel->setText(texts.uiRecent());
    m_recentLabel->setFont(small);
    mkSetLabelColor(m_recentLabel, muted);
    m_emptyIcon->setPixmap(
        mkMaterialIconPixmap(QStringLiteral("history"), 32, muted, devicePixelRatioF()));
    m_emptyText->setText(texts.uiNoRecentlyOpenedNotes());
    mkSetLabelColor(m_emptyText, muted);

    rebuildPanes();
    rebuildRecent();
}

void NoteHistoryPanel::rebuildPanes()
{
    // A row being tapped may be the sender of this rebuild: its event finishes before it goes.
    while (QLayoutItem *item = m_panesLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Removal from the layout does not hide a widget, and until its deletion it would be
            // drawn together with the new rows.
            widget->hide();
            widget->setProperty("mkRemoved", true);
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which has to be deleted here; the widget is a
        // separate object and goes through deleteLater.
        delete item;
    }
    // Makes the tap action for one pane number. The action holds a guarded pointer and reads the
    // callback only when tapped; it then runs a copy, because switching panes may replace
    // m_inputs.
    const auto activate = [this](int pane) {
        const QPointer<NoteHistoryPanel> self(this);
        return [self, pane] {
            if (self && self->m_inputs.onSetActivePane) {
                const std::function<void(int)> set = self->m_inputs.onSetActivePane;
                set(pane);
            }
        };
    };
    // Pane 0 is marked active only while split. With a single pane there is nothing to tell apart,
    // so its row keeps the muted look even when activePane is 0.
    m_panesLayout->addWidget(Parts::paneRow(m_inputs.primaryTitle,
                                            m_inputs.isSplit && m_inputs.activePane == 0,
                                            activate(0), m_panes));
    // The second row needs both the split and a title; with either missing only the primary row is
    // shown.
    if (m_inputs.isSplit && m_inputs.secondaryTitle) {
        m_panesLayout->addWidget(Parts::paneRow(*m_inputs.secondaryTitle,
                                                m_inputs.activePane == 1, activate(1), m_panes));
    }
}

std::optional<QString> NoteHistoryPanel::localRoot() const
{
    std::optional<QString> root =
        m_inputs.viewModel ? m_inputs.viewModel->searchRootDirectory() : std::nullopt;
    // An empty root is treated like none, so callers have just one case to check before they
    // shorten paths.
    return root && !root->isEmpty() ? root : std::nullopt;
}

void NoteHistoryPanel::rebuildRecent()
{
    // Without a view model the list counts as empty, and the empty message is shown.
    const QList<MkRecentDocument> entries =
        m_inputs.viewModel != nullptr ? m_inputs.viewModel->recentDocuments()
                                      : QList<MkRecentDocument>();
    m_recentList->setVisible(!entries.isEmpty());
    m_emptyRecent->setVisible(entries.isEmpty());

    // The new body is filled completely before it takes the old one's place at the end.
    auto *body = new QWidget(this);
    body->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    const std::optional<QString> root = localRoot();
    const MkPathRules &rules = MkPathRules::host();
    for (const MkRecentDocument &entry : entries) {
        std::optional<QString> subtitle = entry.parentLabel(root);
        if (subtitle) {
            *subtitle = withForwardSlashes(*subtitle);
            // A label of "." names no folder a reader could use, so the row gets no subtitle.
            if (*subtitle == QStringLiteral(".")) {
                subtitle.reset();
            }
        }
        const QPointer<NoteHistoryPanel> self(this);
        // The action holds its own copy of the entry, since the list looped over here is gone by
        // the time of a tap. The guarded pointer covers a panel destroyed before then.
        auto *row = new NoteHistoryRow(withoutExtension(entry.name()), subtitle,
                                       [self, entry] {
                                           if (self) {
                                               self->openRecent(entry);
                                           }
                                       },
                                       body);
        // The tooltip starts as the full path and is shortened only for a local note with a
        // relative path inside the root: with root /notes, /notes/work/plan.md becomes
        // work/plan.md. Other notes keep their full path.
        QString tip = entry.path();
        if (entry.kind() == MkRecentDocumentKind::local && root) {
            if (const std::optional<QString> relative = rules.relativeWithinRoot(entry.path(), *root)) {
                tip = *relative;
            }
        }
        tip = withForwardSlashes(tip);
        // The tooltip itself may be markup with break characters, so the unaltered text is kept in
        // a property.
        row->setProperty("plainToolTip", tip);
        row->setToolTip(boundedToolTip(tip, row->font()));
        layout->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top and its rows are not stretched.
    layout->addStretch(1);
    if (m_recentBody != nullptr) {
        // setWidget deletes the body it replaces at once, and with it a row that may still be
        // handling the tap. Taking the body out first leaves its deletion to deleteLater.
        m_recentList->takeWidget();
        m_recentBody->hide();
        m_recentBody->deleteLater();
    }
    // Set to the new body at once, so recentRows does not find rows of the old one awaiting
    // deletion.
    m_recentBody = body;
    m_recentList->setWidget(body);
}

void NoteHistoryPanel::openRecent(const MkRecentDocument &entry)
{
    // A guarded copy, because opening a note may replace m_inputs or destroy the model; it is
    // checked again before the second use.
    const QPointer<MkWorkspaceViewModel> model = m_inputs.viewModel;
    if (!model) {
        return;
    }
    // Both callbacks are optional and are tested separately, so the mobile panel can close even
    // where no open action is set.
    if (model->openRecentDocument) {
        mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the recent note"),
                      model->openRecentDocument(entry));
    }
    // The outcome of the opening is not examined here, so a failure reported by the task does not
    // keep the panel open.
    if (model && model->closeMobilePanel) {
        model->closeMobilePanel();
    }
}
