/*
 * Lists a note's headings as clickable rows and, when the inputs carry rules and a callback for
 * them, opens a dialog to edit those rules. Data enters through setInputs, which keeps the whole
 * bundle in m_inputs; refresh turns its headings into list items, and refreshLook and refreshError
 * redraw the rest from the same bundle. The delegate paints each row from the level and title
 * stored on the item. Clicks leave through callbacks on the view model, and accepted rules through
 * the callback in the inputs.
 */
#include "workspace/panels/mk_outline_panel.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_outline_rules_dialog.h"
#include "workspace/panels/mk_panel_header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Most lines the rule error takes above the list; the tooltip holds the full message.
constexpr int kErrorLines = 2;

// The text on at most `lines` lines of `width`, the last one ending in an ellipsis when more
// would follow.
QString elidedToLines(const QString &text, const QFont &font, int width, int lines)
{
    // A panel narrower than the label's margins gives no usable width, so the text is handed back
    // whole instead of being laid out.
    if (width <= 0) {
        return text;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    int consumed = 0;
    // Each line starts where the one before it broke, and consumed ends up as the offset just
    // after the last line shown. createLine gives an invalid line once the text runs out, which
    // ends the loop early for short messages.
    while (shown.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        shown.append(text.mid(line.textStart(), line.textLength()));
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (consumed >= text.size() || shown.isEmpty()) {
        return text;
    }
    const QFontMetrics metrics(font);
    // The last line is cut again from its own start to the end of the whole text, so that there is
    // something too long to elide. With 100 characters, a first line of 40 and a second of 35,
    // consumed is 75 and the cut starts at 75 - 35 = 40.
    shown.last() = metrics.elidedText(text.mid(consumed - shown.last().size()), Qt::ElideRight,
                                      width);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// Level 1 gets only the base indent of 12, level 3 gets 2 * 14 + 12 = 40, and level 6 gets 82.
// Clamping keeps a level of 0 from giving a negative offset.
int OutlineRow::indentFor(int level)
{
    return (std::clamp(level, 1, 6) - 1) * kIndentPerLevel + kBaseIndent;
}

// Draws the title without calling the base delegate, so this code paints no selection or focus
// mark. The font is underlined before it is measured, and the same font is used for eliding and
// drawing.
void OutlineRow::paint(QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index) const
{
    const QWidget *view = option.widget;
    const MkThemeData &theme = MkViewContext::themeOf(view);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    QFont font = mkFontFromTextStyle(theme.textTheme.bodyMedium, option.font);
    font.setUnderline(hovered);
    const QColor color = hovered ? QColor::fromRgba(kHoverColor)
                                 : mkColor(theme.colorScheme.onSurface);
    const QRect text = option.rect.adjusted(indentFor(index.data(OutlinePanel::kLevelRole).toInt()),
                                            0, -4, 0);
    const QString title = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, text.width());
    // The painter is shared with the other rows, so the font and pen set here must be put back.
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter->restore();
}

// Measures with the same text style and indent as paint, so the two must change together. The
// width is that of the full title, before any eliding.
QSize OutlineRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const MkThemeData &theme = MkViewContext::themeOf(option.widget);
    const QFont font = mkFontFromTextStyle(theme.textTheme.bodyMedium, option.font);
    const int width = indentFor(index.data(OutlinePanel::kLevelRole).toInt())
                      + QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    return {width, kHeight};
}

OutlinePanel::OutlinePanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new PanelHeader(this))
    , m_error(new QLabel(this))
    , m_body(new QStackedWidget(this))
    , m_list(new QListWidget(m_body))
    , m_empty(new QWidget(m_body))
    , m_emptyIcon(new QLabel(m_empty))
    , m_emptyLabel(new QLabel(m_empty))
    , m_bottomLine(new QWidget(this))
    , m_rulesButton(new QToolButton(m_bottomLine))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_error);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_bottomLine);

    // Messages can quote what the user typed, so markup in them is shown as plain characters.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setContentsMargins(12, 4, 12, 4);
    m_error->hide();

    m_list->setFrameShape(QFrame::NoFrame);
    // The rows lie on the side panel's own background.
    QPalette listColors = m_list->palette();
    listColors.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listColors);
    // The view does not take ownership of a delegate; the list as its parent is what deletes it.
    m_list->setItemDelegate(new OutlineRow(m_list));
    m_list->setMouseTracking(true);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    // Lets the list reuse one row's size for all of them, which fits because the delegate gives
    // each row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { activate(*item); });
    // Activation brings in the keyboard, so Enter on the current row works like a click.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { activate(*item); });

    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyLabel, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);

    auto *bottom = new QHBoxLayout(m_bottomLine);
    bottom->setContentsMargins(4, 0, 4, 4);
    bottom->addStretch(1);
    bottom->addWidget(m_rulesButton);
    m_rulesButton->setAutoRaise(true);
    m_rulesButton->setIconSize(QSize(18, 18));
    m_rulesButton->setFixedSize(28, 28);
    connect(m_rulesButton, &QToolButton::clicked, this, [this] { openSettingsDialog(); });
    m_bottomLine->hide();

    // Comes last because it fills and styles the child widgets set up above, and decides whether
    // the bottom line is shown.
    refresh();
}

OutlinePanel::~OutlinePanel() = default;

// Defined here because turning the QPointer into a plain pointer needs the complete dialog class,
// which the header only declares.
OutlineRulesDialog *OutlinePanel::rulesDialog() const
{
    return m_rulesDialog;
}

// The headings are compared before the move replaces the old ones. When they are equal the list is
// left alone, which keeps its scroll position and current row; only the texts, colours, rules
// button and error are brought up to date.
void OutlinePanel::setInputs(Inputs inputs)
{
    const bool itemsChanged = inputs.items != m_inputs.items;
    m_inputs = std::move(inputs);
    if (itemsChanged) {
        refresh();
    } else {
        refreshLook();
    }
}

void OutlinePanel::activate(const QListWidgetItem &item)
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    if (viewModel == nullptr) {
        return;
    }
    // The id is copied out before any callback runs, since scrolling may lead to new inputs that
    // clear the list and delete this item. The callbacks are copied for a similar reason: the copy
    // stays alive while it runs.
    const QString nodeId = item.data(kNodeIdRole).toString();
    if (const MkWorkspaceViewModel::PathAction scroll = viewModel->scrollToNode) {
        scroll(nodeId);
    }
    if (const std::function<bool()> close = viewModel->closeMobilePanel) {
        close();
    }
}

void OutlinePanel::openSettingsDialog()
{
    // Needs both the rules and somewhere to send them, and a dialog that is still open blocks a
    // second one.
    if (!m_inputs.outlineRules || !m_inputs.applyRules || m_rulesDialog) {
        return;
    }
    auto *dialog = new OutlineRulesDialog(*m_inputs.outlineRules, this);
    // Closing deletes the dialog, and the QPointer then turns null by itself, which allows the
    // next opening.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_rulesDialog = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The rules of the note shown when the dialog closes.
        if (const std::function<void(const QList<MkOutlineRule> &)> apply = m_inputs.applyRules) {
            // A standard exception from the callback is logged here, because Qt does not support
            // exceptions passing through its signal and event handling.
            try {
                apply(dialog->acceptedRules());
            } catch (const std::exception &error) {
                MkAppLogger::error(QStringLiteral("Could not apply outline rules: ")
                                       + QString::fromUtf8(error.what()),
                                   QStringLiteral("outline"));
            }
        }
    });
    // Returns at once instead of waiting for the user, so the result arrives through the accepted
    // signal connected above.
    dialog->open();
}

// Icons are pixmaps drawn in a theme colour and texts are copied into the labels, so neither
// follows a new palette or language unless it is set again.
void OutlinePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        refreshLook();
    }
}

void OutlinePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The error was shortened for the old width. It is cut anew from the full message in m_inputs,
    // so a wider panel shows more of it again.
    refreshError();
}

void OutlinePanel::refresh()
{
    // Keeps the list from announcing changes of its current item while it is emptied and refilled.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const NoteOutlineItem &heading : m_inputs.items) {
        auto *item = new QListWidgetItem(heading.title(), m_list);
        item->setData(kLevelRole, heading.level());
        item->setData(kNodeIdRole, heading.nodeId());
        item->setToolTip(mkPlainToolTip(heading.title()));
    }
    refreshLook();
}

void OutlinePanel::refreshLook()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    m_header->setTitle(texts.panelOutline());
    m_body->setCurrentWidget(m_inputs.items.isEmpty() ? m_empty : m_list);
    const QColor muted = mkColor(theme.colorScheme.onSurfaceVariant);
    m_emptyIcon->setPixmap(mkMaterialIconPixmap(QStringLiteral("format_list_bulleted"),
                                                kEmptyIconSize, muted, devicePixelRatioF()));
    m_emptyLabel->setText(texts.uiNoHeadings());

    // An empty list of rules still counts as having rules, so the user can add a first one; only a
    // missing list or callback hides the button.
    const bool offersRules = m_inputs.outlineRules.has_value() && bool(m_inputs.applyRules);
    m_bottomLine->setVisible(offersRules);
    const QColor buttonColor = m_inputs.outlineRuleError ? mkColor(theme.colorScheme.error)
                                                         : mkColor(theme.colorScheme.onSurface);
    m_rulesButton->setIcon(mkMaterialIcon(QStringLiteral("tune"), buttonColor));
    m_rulesButton->setToolTip(mkPlainToolTip(texts.panelOutline()));
    m_rulesButton->setProperty("errorColored", m_inputs.outlineRuleError.has_value());

    QPalette errorColors = m_error->palette();
    errorColors.setColor(QPalette::WindowText, mkColor(theme.colorScheme.error));
    m_error->setPalette(errorColors);
    // The font has to be set before refreshError, which measures the message with it.
    m_error->setFont(mkFontFromTextStyle(theme.textTheme.bodySmall, font()));
    refreshError();
}

void OutlinePanel::refreshError()
{
    if (!m_inputs.outlineRuleError) {
        m_error->clear();
        m_error->hide();
        return;
    }
    // Measures from the panel because a hidden label is not kept laid out. A panel 300 wide leaves
    // 300 - 12 - 12 = 276 for the text.
    const QMargins margins = m_error->contentsMargins();
    const int width = this->width() - margins.left() - margins.right();
    m_error->setText(elidedToLines(*m_inputs.outlineRuleError, m_error->font(), width, kErrorLines));
    m_error->setToolTip(mkPlainToolTip(*m_inputs.outlineRuleError));
    m_error->show();
}
