/*
 * Builds a scrolling start page from m_inputs, discarding its rows and creating them again
 * whenever the inputs or the view context change. rebuild() empties the body layout, then fills it
 * with either the welcome view or the overview of the open workspace, both assembled from the
 * widget factories in Parts. Links carry their own copies of the callbacks, so a click can replace
 * the inputs and the page while it is still being handled. The indexing indicator is the one
 * widget carried over from one build to the next; the other rows are hidden, marked as removed and
 * deleted later.
 */
#include "workspace/panels/mk_workspace_start_page.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_data.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Also sets the indent of the folder path under a workspace link: 18 plus the 6 pixel gap puts it
// 24 pixels in, where the link's text starts.
constexpr int kLinkIconSize = 18;
constexpr int kStartPageRowIconSize = 22;

// A folder's last component; the folder itself when it has none.
QString startPageFolderName(const QString &folder)
{
    // cleanPath drops a trailing slash, which would otherwise leave an empty file name:
    // "/home/notes/" gives "notes". The root "/" has no last component even then, so it is
    // returned as it is.
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    return name.isEmpty() ? folder : name;
}

// Joins the parts of the agenda summary and also stands between a summary text and its secondary
// link, so both kinds of line look the same.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// A link: the label (after an optional icon) in the primary colour with a hand cursor, running
// its operation when clicked. Without an operation it is muted at half opacity, keeps the normal
// cursor, is announced as a disabled button and does nothing.
class TextLink final : public QAbstractButton
{
public:
    TextLink(const QString &label, std::function<void()> operation, const QString &icon,
             const QFont &font, QWidget *parent)
        : QAbstractButton(parent), m_operation(std::move(operation)), m_icon(icon)
    {
        setObjectName(QStringLiteral("startPageLink"));
        setText(label);
        setFont(font);
        setAccessibleName(label);
        // The presence of an operation is turned into the enabled state once, here. color(), the
        // opacity and the hover underline read isEnabled() afterwards, and a disabled button emits
        // no clicked signal.
        setEnabled(bool(m_operation));
        setFocusPolicy(m_operation ? Qt::StrongFocus : Qt::NoFocus);
        // The size hint is the widest the link may get, so the clickable area does not stretch
        // across the row. It may still shrink towards minimumSizeHint(), and the label is then
        // elided.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        if (m_operation) {
            setCursor(Qt::PointingHandCursor);
        }
        connect(this, &QAbstractButton::clicked, this, [this] {
            // The operation may rebuild the page and take this link with it: run a copy.
            if (const std::function<void()> run = m_operation) {
                run();
            }
        });
    }

    QColor color() const
    {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        return isEnabled() ? mkColor(theme.colorScheme.primary) : mkTodoMutedColor(theme);
    }

    QSize sizeHint() const override
    {
        // With an icon and a text 16 pixels high, the height is max(16, 18) + 6 = 24 and the width
        // is 24 + the text's advance + 4. These sums must match the offsets used in paintEvent, or
        // the label is elided although it had room.
        const QFontMetrics metrics = fontMetrics();
        const int icon = m_icon.isEmpty() ? 0 : kLinkIconSize + 6;
        return {icon + metrics.horizontalAdvance(text()) + 4,
                std::max(metrics.height(), m_icon.isEmpty() ? 0 : kLinkIconSize) + 6};
    }
    // At most 48 pixels are demanded, so a long note name cannot force the page wider; a label
    // shorter than that keeps its full width.
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 48), sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!isEnabled()) {
            painter.setOpacity(0.5);
        }
        const QColor shown = color();
        int x = 0;
        if (!m_icon.isEmpty()) {
            const QPixmap pixmap =
                mkMaterialIconPixmap(m_icon, kLinkIconSize, shown, devicePixelRatioF(),
                                     MkMaterialIconStyle::outlined);
            painter.drawPixmap(QPoint(0, (height() - kLinkIconSize) / 2), pixmap);
            x = kLinkIconSize + 6;
        }
        // The underline is decided at each paint from the hover state, on a copy of the font.
        // Setting it on the widget itself would change the font property and trigger further
        // updates from inside the paint.
        QFont shownFont = font();
        shownFont.setUnderline(isEnabled() && underMouse());
        painter.setFont(shownFont);
        painter.setPen(shown);
        const QRect area(x, 0, width() - x, height());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
        if (hasFocus()) {
            // The focus frame is drawn last, over the text, at reduced opacity. The rectangle is
            // one pixel smaller each way because a one pixel pen would otherwise put its right and
            // bottom edges outside the widget.
            painter.setOpacity(0.4);
            painter.setPen(QPen(shown, 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

    // Hover changes only the underline, which paintEvent works out from underMouse(), so entering
    // and leaving each have to ask for a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }

    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    std::function<void()> m_operation;
    QString m_icon;
};

// The ring and the count of scanned files beside "Today", announced as "Indexing files"; a
// change of the count is told to assistive technology as a value change.
class IndexingIndicator final : public QWidget
{
public:
    explicit IndexingIndicator(QWidget *parent)
        : QWidget(parent), m_ring(new MkCircularProgressIndicator(14, this)),
          m_count(mkPlainTextLabel(this))
    {
        setObjectName(QStringLiteral("startPageIndexing"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(m_ring);
        m_count->setObjectName(QStringLiteral("startPageIndexingCount"));
        layout->addWidget(m_count);
    }

    // Name and colours are applied before the early return, so a new theme or language takes
    // effect even when the count stays the same. A fresh label is empty, which differs from "0",
    // so the first count is announced too, including zero.
    void setCount(qint64 count, const QString &name, const QColor &color)
    {
        setAccessibleName(name);
        m_ring->setColor(color);
        mkSetLabelColor(m_count, color);
        const QString text = QString::number(count);
        if (m_count->text() == text) {
            return;
        }
        m_count->setText(text);
        setAccessibleDescription(text);
        // Sent after the label and the description have been updated, so that assistive technology
        // reacting to the event reads the new count.
        QAccessibleValueChangeEvent event(this, count);
        QAccessible::updateAccessibility(&event);
    }

    QLabel *countLabel() const { return m_count; }

private:
    MkCircularProgressIndicator *m_ring;
    QLabel *m_count;
};

} // namespace

// The rows and sections of the page.
class MkWorkspaceStartPage::Parts
{
public:
    // Meant to live on the stack for one build: it holds references to the page, theme and texts.
    // Nothing it creates may keep a pointer to it, which is why the link callbacks capture copies
    // of what they need.
    explicit Parts(MkWorkspaceStartPage &page)
        : page(page), theme(MkViewContext::themeOf(&page)),
          texts(MkViewContext::localizationsOf(&page)), muted(mkTodoMutedColor(theme))
    {
    }

    QFont textFont(const MkTextStyle &style, int weight = -1) const
    {
        // Starts from the page's font and applies the text style to it. A negative weight leaves
        // the weight that results from the style, while the headings pass DemiBold to override it.
        QFont font = mkFontFromTextStyle(style, page.font());
        if (weight >= 0) {
            font.setWeight(QFont::Weight(weight));
        }
        return font;
    }

    QWidget *textLink(const QString &label, std::function<void()> operation, QWidget *parent,
                      const QString &icon = {}, std::optional<QFont> font = std::nullopt) const
    {
        // An empty operation is passed on unchanged and gives a disabled link, so callers can hand
        // over an optional callback without testing it first. Without a font the link uses the
        // bodyLarge style.
        return new TextLink(label, std::move(operation), icon,
                            font ? *font : textFont(theme.textTheme.bodyLarge), parent);
    }

    QLabel *text(const QString &value, const QFont &font, const QColor &color, QWidget *parent,
                 bool wrap = true) const
    {
        QLabel *label = mkPlainTextLabel(parent);
        label->setText(value);
        label->setFont(font);
        label->setWordWrap(wrap);
        mkSetLabelColor(label, color);
        return label;
    }

    QLabel *icon(const QString &name, int size, const QColor &color, QWidget *parent) const
    {
        auto *label = new QLabel(parent);
        // The pixmap is drawn for the current pixel ratio and colour and does not follow later
        // changes; a new theme reaches it because the whole page is rebuilt.
        label->setPixmap(mkMaterialIconPixmap(name, size, color, page.devicePixelRatioF(),
                                              MkMaterialIconStyle::outlined));
        label->setFixedSize(size, size);
        return label;
    }

    QWidget *sectionDivider(QWidget *parent) const
    {
        auto *divider = new QWidget(parent);
        divider->setObjectName(QStringLiteral("startPageDivider"));
        auto *layout = new QVBoxLayout(divider);
        layout->setContentsMargins(0, 10, 0, 10);
        auto *line = new QWidget(divider);
        line->setFixedHeight(1);
        // A plain QWidget paints no background of its own by default. Without this the Window
        // colour set below would not show and the line would be invisible.
        line->setAutoFillBackground(true);
        QPalette colors = line->palette();
        // A divider colour of 0 counts as not set, and the scheme's outline variant takes its
        // place.
        colors.setColor(QPalette::Window, mkColor(theme.dividerColor != 0
                                                      ? theme.dividerColor
                                                      : theme.colorScheme.outlineVariant));
        line->setPalette(colors);
        layout->addWidget(line);
        return divider;
    }

    // The icon, the title with the summary below it (followed by the secondary link on the same
    // wrapping line), and the action link at the row's end.
    QWidget *summaryRow(const QString &iconName, const QString &title, const QString &summary,
                        const QString &secondaryText, std::function<void()> secondary,
                        const QString &actionText, std::function<void()> action,
                        QWidget *parent) const
    {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("startPageSummaryRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(icon(iconName, kStartPageRowIconSize, mkColor(theme.colorScheme.onSurface), row),
                          0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        QLabel *heading = text(title, textFont(theme.textTheme.titleMedium, QFont::DemiBold),
                               mkColor(theme.colorScheme.onSurface), row, false);
        heading->setObjectName(QStringLiteral("startPageSummaryTitle"));
        lines->addWidget(heading);
        auto *summaryLine = new MkWrappingRow(row, 0, 2);
        const QFont body = textFont(theme.textTheme.bodyMedium);
        QLabel *summaryText = text(summary, body, muted, summaryLine, false);
        summaryText->setObjectName(QStringLiteral("startPageSummaryText"));
        summaryLine->add(summaryText);
        // Both a text and an operation are required here, so no dangling separator or dead
        // secondary link appears. The action link further down is tested by its text alone; with a
        // text but no operation it would show as disabled.
        if (!secondaryText.isEmpty() && secondary) {
            summaryLine->add(text(kSeparator, body, muted, summaryLine, false));
            summaryLine->add(textLink(secondaryText, std::move(secondary), summaryLine, {}, body));
        }
        lines->addWidget(summaryLine);
        // The stretch of 1 gives the text column the spare width and pushes the action link to the
        // row's end.
        layout->addLayout(lines, 1);
        if (!actionText.isEmpty()) {
            layout->addWidget(textLink(actionText, std::move(action), row), 0, Qt::AlignVCenter);
        }
        return row;
    }

    QWidget *recentFileRow(const MkRecentDocument &entry, QWidget *parent) const
    {
        const MkWorkspaceStartPageInputs &inputs = page.m_inputs;
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("startPageRecentRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(icon(QStringLiteral("description"), kLinkIconSize, muted, row));
        std::function<void()> open;
        // The callback and the entry are both copied into the link. The loop that calls this walks
        // a temporary list, and setInputs() may replace the inputs during a click, so a reference
        // to either could dangle.
        if (inputs.onOpenRecentDocument) {
            open = [openEntry = inputs.onOpenRecentDocument, entry] { openEntry(entry); };
        }
        layout->addWidget(textLink(entry.name(), std::move(open), row));
        const std::optional<QString> parentLabel = entry.parentLabel(inputs.rootDirectory);
        // A parent label of "." is treated like a missing one: no folder text is shown, and a
        // stretch fills its place so that the note link stays at the left.
        if (parentLabel && *parentLabel != QStringLiteral(".")) {
            auto *folder = new EndAlignedScrollText(row);
            folder->setObjectName(QStringLiteral("startPageRecentFolder"));
            folder->setTextFont(textFont(theme.textTheme.bodySmall));
            folder->setTextColor(muted);
            folder->setText(*parentLabel);
            if (inputs.onHorizontalScrollActiveChanged) {
                folder->setOnScrollActiveChanged(inputs.onHorizontalScrollActiveChanged);
            }
            layout->addWidget(folder, 1);
        } else {
            layout->addStretch(1);
        }
        return row;
    }

    // The five newest recent notes under "Continue noting"; nothing at all without any.
    void continueNotingSection(QVBoxLayout *into, QWidget *parent) const
    {
        const MkWorkspaceStartPageInputs &inputs = page.m_inputs;
        // Returning before the divider is added keeps a page without recent notes from ending in a
        // line with nothing below it.
        if (inputs.recentDocuments.isEmpty()) {
            return;
        }
        into->addWidget(sectionDivider(parent));
        auto *header = new QWidget(parent);
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        QLabel *title = text(texts.uiContinueNoting(),
                             textFont(theme.textTheme.titleMedium, QFont::DemiBold),
                             mkColor(theme.colorScheme.onSurface), header, false);
        title->setObjectName(QStringLiteral("startPageContinueNoting"));
        headerLayout->addWidget(title, 1);
        headerLayout->addWidget(textLink(texts.actionClear(), inputs.onClearRecentDocuments, header,
                                         {}, textFont(theme.textTheme.bodyMedium)));
        into->addWidget(header);
        // mid() with a length beyond the end returns what there is, so with three entries three
        // rows appear. Entries are taken from the front in the order given; nothing is sorted
        // here.
        for (const MkRecentDocument &entry :
             inputs.recentDocuments.mid(0, MkWorkspaceStartPage::kRecentDocumentLimit)) {
            into->addWidget(recentFileRow(entry, parent));
        }
    }

    // The declaration order matters: members are initialised in this order, and muted is computed
    // from theme, so theme has to come first.
    MkWorkspaceStartPage &page;
    const MkThemeData &theme;
    const AppLocalizations &texts;
    QColor muted;
};

MkWorkspaceStartPage::MkWorkspaceStartPage(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // An always visible scroll bar keeps the viewport's width constant, so text does not wrap anew
    // when a rebuild makes the page longer or shorter than the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto *viewport = new QWidget(scroll);
    auto *row = new QHBoxLayout(viewport);
    row->setContentsMargins(24, 32, 24, 32);
    m_body = new QWidget(viewport);
    m_body->setMaximumWidth(kMaximumContentWidth);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(8);
    // The body has the only non-zero stretch and takes all the width until it reaches its maximum.
    // What is left is then shared by the two side stretches, which centres the column in a wide
    // window.
    row->addStretch(0);
    row->addWidget(m_body, 1, Qt::AlignTop);
    row->addStretch(0);
    scroll->setWidget(viewport);

    // Colours, fonts and texts are baked into the widgets as they are made, so a context change
    // needs a full rebuild. Without a context the page still works but is rebuilt only through
    // setInputs().
    if (MkViewContext *context = MkViewContext::of(this)) {
        connect(context, &MkViewContext::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

void MkWorkspaceStartPage::setInputs(MkWorkspaceStartPageInputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

// Finds the first current link whose text equals the label exactly, enabled or not, and gives null
// when there is none. Links of an earlier build can still be children of the body until their
// deferred deletion runs; the mkRemoved mark keeps them from being returned.
QAbstractButton *MkWorkspaceStartPage::link(const QString &label) const
{
    for (QAbstractButton *button : m_body->findChildren<QAbstractButton *>()) {
        if (button->text() == label && !button->property("mkRemoved").toBool()) {
            return button;
        }
    }
    return nullptr;
}

// The widget is kept, hidden, after a scan ends, so its existence alone does not mean it is on the
// page. It is returned only under the conditions that make the overview show it; a count of 0
// still counts as a scan.
QWidget *MkWorkspaceStartPage::indexingIndicator() const
{
    return m_indexing && m_inputs.hasWorkspace && m_inputs.indexScanCount ? m_indexing.data()
                                                                          : nullptr;
}

QString MkWorkspaceStartPage::agendaSummary(const MkWorkspaceStartPageInputs &inputs,
                                            const AppLocalizations &texts)
{
    QStringList parts;
    if (inputs.overdueTodoCount > 0) {
        parts.append(texts.uiOverdueCount(inputs.overdueTodoCount));
    }
    if (inputs.upcomingTodoCount > 0) {
        parts.append(texts.uiUpcomingCount(inputs.upcomingTodoCount));
    }
    parts.append(texts.uiTodoTotal(inputs.openTodoCount));
    return parts.join(kSeparator);
}

std::pair<QString, QString>
MkWorkspaceStartPage::reviewSummary(const MkWorkspaceStartPageInputs &inputs,
                                    const AppLocalizations &texts)
{
    return {texts.uiCardsDue(inputs.dueCardCount), texts.uiCardsTotal(inputs.totalCardCount)};
}

void MkWorkspaceStartPage::rebuild()
{
    // The indexing indicator outlives the rows, so an unchanged count is not announced again.
    if (m_indexing) {
        // This must happen before the rows are cleared. The indicator sits inside the "Today" row
        // and would be marked and deleted along with it; making it a child of the page takes it
        // out of that row and its layout.
        m_indexing->hide();
        m_indexing->setParent(this);
    }
    // A link may be the sender of what caused this rebuild, so the old parts go later.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setProperty("mkRemoved", true);
            // The mark is set on each descendant as well, because link() looks at the button's own
            // property and the links are usually nested inside rows.
            for (QWidget *child : widget->findChildren<QWidget *>()) {
                child->setProperty("mkRemoved", true);
            }
            widget->deleteLater();
        }
        delete item;
    }
    if (m_inputs.hasWorkspace) {
        buildWorkspaceOverview();
    } else {
        buildWorkspaceWelcome();
    }
    // Takes up spare height so that the rows keep to the top. It is an ordinary layout item,
    // removed with the others by the next rebuild.
    m_bodyLayout->addStretch(1);
}

void MkWorkspaceStartPage::buildWorkspaceWelcome()
{
    const Parts parts(*this);
    const MkThemeData &theme = parts.theme;
    const AppLocalizations &texts = parts.texts;
    const QColor onSurface = mkColor(theme.colorScheme.onSurface);
    m_bodyLayout->addWidget(parts.text(texts.uiWorkspaceWelcomeTitle(),
                                       parts.textFont(theme.textTheme.headlineMedium, QFont::DemiBold),
                                       onSurface, m_body));
    m_bodyLayout->addWidget(parts.text(texts.uiWorkspaceStartBody(),
                                       parts.textFont(theme.textTheme.bodyLarge), parts.muted,
                                       m_body));
    if (!m_inputs.localWorkspaces.isEmpty()) {
        m_bodyLayout->addSpacing(12);
        m_bodyLayout->addWidget(parts.text(texts.workspaceLocalWorkspace(),
                                           parts.textFont(theme.textTheme.titleMedium,
                                                          QFont::DemiBold),
                                           onSurface, m_body));
        for (const MkWorkspaceConfig &workspace : m_inputs.localWorkspaces) {
            // An unnamed workspace is labelled with its folder's last component. The full root
            // directory is shown below the link in either case, which tells apart workspaces with
            // the same label.
            const QString label = workspace.name().isEmpty()
                                      ? startPageFolderName(workspace.rootDirectory())
                                      : workspace.name();
            std::function<void()> open;
            if (m_inputs.onOpenWorkspace) {
                // The workspace is captured by value, since the list it comes from belongs to
                // m_inputs and may be replaced while the click is running.
                open = [openWorkspace = m_inputs.onOpenWorkspace, workspace] {
                    openWorkspace(workspace);
                };
            }
            m_bodyLayout->addWidget(
                parts.textLink(label, std::move(open), m_body, QStringLiteral("folder")));
            auto *root = new MkElidedLabel(m_body);
            root->setObjectName(QStringLiteral("startPageWorkspaceRoot"));
            root->setText(workspace.rootDirectory());
            root->setFont(parts.textFont(theme.textTheme.bodySmall));
            root->setTextColor(parts.muted);
            root->setContentsMargins(kLinkIconSize + 6, 0, 0, 0);
            auto *indented = new QWidget(m_body);
            auto *indent = new QHBoxLayout(indented);
            indent->setContentsMargins(kLinkIconSize + 6, 0, 0, 4);
            root->setParent(indented);
            indent->addWidget(root);
            m_bodyLayout->addWidget(indented);
        }
    }
    m_bodyLayout->addSpacing(12);
    // Both links are added whether or not local workspaces are listed; one whose callback is empty
    // appears disabled rather than missing.
    m_bodyLayout->addWidget(
        parts.textLink(texts.actionSwitchWorkspace(), m_inputs.onSwitchWorkspace, m_body));
    m_bodyLayout->addWidget(
        parts.textLink(texts.actionAddWorkspace(), m_inputs.onAddWorkspace, m_body));
}

void MkWorkspaceStartPage::buildWorkspaceOverview()
{
    const Parts parts(*this);
    const MkThemeData &theme = parts.theme;
    const AppLocalizations &texts = parts.texts;
    const QColor onSurface = mkColor(theme.colorScheme.onSurface);

    // "Today", and while the index synchronises its ring and count.
    auto *todayRow = new QWidget(m_body);
    auto *todayLayout = new QHBoxLayout(todayRow);
    todayLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *today = parts.text(texts.uiToday(),
                               parts.textFont(theme.textTheme.headlineMedium, QFont::DemiBold),
                               onSurface, todayRow, false);
    today->setObjectName(QStringLiteral("startPageToday"));
    todayLayout->addWidget(today);
    if (m_inputs.indexScanCount) {
        // Created on the first scan and reused afterwards, which lets setCount() compare with the
        // count shown before. The cast below relies on m_indexing being filled with this type
        // only.
        if (!m_indexing) {
            m_indexing = new IndexingIndicator(todayRow);
        }
        auto *indicator = static_cast<IndexingIndicator *>(m_indexing.data());
        indicator->setCount(*m_inputs.indexScanCount, texts.uiIndexingFiles(), parts.muted);
        // Adding it to the layout makes it a child of the new row again. The explicit show() is
        // needed because rebuild() hid it, and a widget hidden that way does not reappear with its
        // parent.
        todayLayout->addWidget(indicator);
        indicator->show();
    }
    todayLayout->addStretch(1);
    m_bodyLayout->addWidget(todayRow);

    // A non-empty workspace name wins, then the root folder's last component. With neither, the
    // name stays empty and the label is still added, without text.
    QString name;
    if (m_inputs.workspaceName && !m_inputs.workspaceName->isEmpty()) {
        name = *m_inputs.workspaceName;
    } else if (m_inputs.rootDirectory && !m_inputs.rootDirectory->isEmpty()) {
        name = startPageFolderName(*m_inputs.rootDirectory);
    }
    const QFont body = parts.textFont(theme.textTheme.bodyMedium);
    if (m_inputs.isCloudWorkspace) {
        auto *label = new QWidget(m_body);
        label->setObjectName(QStringLiteral("startPageCloudLabel"));
        auto *layout = new QHBoxLayout(label);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        QLabel *cloud = parts.icon(QStringLiteral("cloud"), 16, parts.muted, label);
        cloud->setObjectName(QStringLiteral("startPageCloudIcon"));
        cloud->setToolTip(mkPlainToolTip(QStringLiteral("Cloud workspace")));
        layout->addWidget(cloud);
        auto *text = new MkElidedLabel(label);
        text->setObjectName(QStringLiteral("startPageWorkspaceLabel"));
        text->setText(name);
        text->setFont(body);
        text->setTextColor(parts.muted);
        layout->addWidget(text, 1);
        m_bodyLayout->addWidget(label);
    } else {
        QLabel *label = parts.text(name, body, parts.muted, m_body);
        label->setObjectName(QStringLiteral("startPageWorkspaceLabel"));
        m_bodyLayout->addWidget(label);
    }

    auto *links = new MkWrappingRow(m_body, 20, 4);
    links->add(parts.textLink(texts.uiTodaysDailyNote(), m_inputs.onOpenTodayDailyNote, links));
    links->add(parts.textLink(texts.uiNewNote(), m_inputs.onNewNote, links));
    links->add(parts.textLink(texts.uiSearchNotes(), m_inputs.onSearchNotes, links));
    m_bodyLayout->addSpacing(4);
    m_bodyLayout->addWidget(links);

    m_bodyLayout->addWidget(parts.sectionDivider(m_body));
    const auto [due, total] = reviewSummary(m_inputs, texts);
    // The two links are decided separately: with 12 cards in total and none due, the total is
    // offered as a link for a custom recall but there is no start link. Passing an empty text is
    // what makes summaryRow() leave a link out.
    const bool offerTotal = m_inputs.totalCardCount >= 1 && bool(m_inputs.onStartCustomRecall);
    const bool offerStart = m_inputs.dueCardCount >= 1 && bool(m_inputs.onStartReview);
    QWidget *review = parts.summaryRow(
        QStringLiteral("psychology"), texts.panelRecall(), due, offerTotal ? total : QString(),
        offerTotal ? m_inputs.onStartCustomRecall : std::function<void()>(),
        offerStart ? texts.uiStart() : QString(),
        offerStart ? m_inputs.onStartReview : std::function<void()>(), m_body);
    // Both summary rows have the same object name; this property is what distinguishes the review
    // row from the agenda row.
    review->setProperty("section", QStringLiteral("review"));
    m_bodyLayout->addWidget(review);

    m_bodyLayout->addWidget(parts.sectionDivider(m_body));
    // The agenda has no secondary link, hence the empty text and operation. Its open link is left
    // out altogether, not shown disabled, when there is no callback.
    QWidget *agenda = parts.summaryRow(
        QStringLiteral("event_note"), texts.uiAgenda(), agendaSummary(m_inputs, texts), {}, {},
        m_inputs.onOpenAgenda ? texts.menuOpen() : QString(), m_inputs.onOpenAgenda, m_body);
    agenda->setProperty("section", QStringLiteral("agenda"));
    m_bodyLayout->addWidget(agenda);

    parts.continueNotingSection(m_bodyLayout, m_body);
}
