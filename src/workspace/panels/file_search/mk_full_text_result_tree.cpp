/*
 * Turns a flat list of full-text hits into a tree built from path segments and draws it as nested
 * row widgets. buildTree makes the nodes; a TreeNodeTile folds its node's single-child chain with
 * compressChain and, when expanded, builds either child tiles in orderedChildren order or one
 * BlockMatchRow per block match. The tiles share ownership of the tree because they hold plain
 * pointers into it. Clicks leave through optional callbacks that receive a node key or a result.
 * Both kinds of row share the hover state and the tap suppression that keeps a context-menu
 * gesture from also counting as a tap.
 */
#include "workspace/panels/file_search/mk_full_text_result_tree.h"

#include "search/queries/mk_file_system_search.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_mobile_context_menu_target.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_workspace_tree_row_interaction.h"
#include "workspace/helpers/mk_workspace_tree_row_label_target.h"
#include "workspace/panels/file_search/mk_snippet_span.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Colours the unmatched text of a hovered row label or block title; matched parts stay in
// onSurface, so a hit still stands out under the pointer.
constexpr MkArgb kHoveredLabelColor = 0xFF2196F3;
constexpr int kIconSize = 18;
constexpr int kBlockRowSpacing = 4;
// Sets a block's body text in from its heading, on top of the indent of the whole block column.
constexpr int kSnippetIndent = 14;
// The theme's small body style against its medium one (12 against 14 px).
constexpr double kSmallBodyScale = 12.0 / 14.0;

QColor onSurfaceOf(const QWidget *widget)
{
    return mkColor(MkViewContext::themeOf(widget).colorScheme.onSurface);
}

// The theme's highest surface container, or its surface where it defines none.
QColor hoverColorOf(const QWidget *widget)
{
    const MkColorScheme &scheme = MkViewContext::themeOf(widget).colorScheme;
    return mkColor(scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest
                                                       : scheme.surface);
}

// The whole label as a tooltip, wrapped at 420 px when longer.
QString labelToolTip(const QString &text, const QFont &font)
{
    constexpr int kMaximumWidth = 420;
    // A text exactly 420 px wide still takes the plain form; only a wider one needs the table,
    // whose fixed width makes it wrap.
    if (QFontMetrics(font).horizontalAdvance(text) <= kMaximumWidth) {
        return mkPlainToolTip(text);
    }
    // The width is filled in before the text is appended, so a "%1" inside a label is left alone.
    // Escaping keeps a name such as "a<b>.md" from being read as markup, and pre-wrap keeps its
    // spaces while still breaking lines.
    return QStringLiteral("<table width='%1'><tr><td style='white-space:pre-wrap'>")
               .arg(kMaximumWidth)
        + text.toHtmlEscaped() + QStringLiteral("</td></tr></table>");
}

// The parent must not be null: its theme and pixel ratio decide the pixmap, which is drawn once
// here and does not follow a later change of either.
QLabel *iconLabel(const QString &name, MkMaterialIconStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedWidth(kIconSize + 4);
    label->setPixmap(mkMaterialIconPixmap(name, kIconSize,
                                          mkTodoMutedColor(MkViewContext::themeOf(parent)),
                                          parent->devicePixelRatioF(), style));
    return label;
}

} // namespace

// Walks each result's path down from the root and creates the nodes that are not there yet, so
// results with a common front share its nodes, and children keep the order in which the results
// first named them. For "a/x.md" and "a/y.md" the root gets one child "a" with two children. An
// empty list gives a root without children.
std::shared_ptr<SearchTreeNode> FullTextResultTree::buildTree(
    const QList<FullTextSearchResult> &results)
{
    auto root = std::make_shared<SearchTreeNode>();
    for (const FullTextSearchResult &result : results) {
        const QString pathText = result.parentPath().isEmpty()
                                     ? result.entryName()
                                     : result.parentPath() + u'/' + result.entryName();
        // Empty parts are dropped, so "a//b/x" and "a/b/x" pass through the same nodes, and the
        // folder key, put together from the segments, is "dir:a/b" for both.
        const QStringList segments = pathText.split(u'/', Qt::SkipEmptyParts);
        if (segments.isEmpty()) {
            continue;
        }
        // Stays empty unless the snippet is a path with a marker in it; an empty list turns label
        // highlighting off for this result.
        QStringList pieces;
        if (result.snippetKind() == SearchSnippetKind::path
            && result.snippet().contains(QStringLiteral("[[["))) {
            pieces = result.snippet().split(u'/');
        }
        // The index may shorten the front of a path snippet: its pieces line up from the end.
        const qsizetype offset = pieces.size() - segments.size();
        SearchTreeNode *node = root.get();
        QString running;
        for (qsizetype j = 0; j < segments.size(); ++j) {
            const QString &segment = segments.at(j);
            running = j == 0 ? segment : running + u'/' + segment;
            const bool last = j == segments.size() - 1;
            SearchTreeNode *child = node->childrenBySegment.value(segment);
            if (child == nullptr) {
                auto created = std::make_shared<SearchTreeNode>();
                created->label = segment;
                // The key is chosen when the node is made and later results do not change it: a
                // folder first met on the way to "a/b/c.md" keeps "dir:a/b" even if a later result
                // is that folder itself.
                created->key = last ? QStringLiteral("file:") + result.path()
                                    : QStringLiteral("dir:") + running;
                // Taken before the move below empties the shared pointer. Ownership lies with the
                // children list; childrenBySegment holds only this plain pointer, so the two must
                // be changed together.
                child = created.get();
                node->children.append(std::move(created));
                node->childrenBySegment.insert(segment, child);
            }
            node = child;
            if (last) {
                // An inner node can hold a result too, when a folder is itself a hit. Of two
                // results with the same segments the later one stays.
                node->result = result;
            }
            // For "a/b/c/d.md" with the snippet "…/c/[[[d]]].md" there are 3 pieces against 4
            // segments, so offset is -1: segment 0 maps to piece -1 and is skipped, segment 3 maps
            // to piece 2, "[[[d]]].md". The first marked piece to reach a node stays, so later
            // results through the same folder do not replace it.
            const qsizetype piece = offset + j;
            if (!pieces.isEmpty() && !node->highlightedLabel && piece >= 0
                && piece < pieces.size() && pieces.at(piece).contains(QStringLiteral("[[["))) {
                node->highlightedLabel = pieces.at(piece);
            }
        }
    }
    return root;
}

// Follows single children downwards and returns the joined label, markers included, with the node
// where it stopped. A node with a result ends the chain, so a folder that is a hit keeps its own
// row. If a holds only b, and b holds c and d, the answer is "a/b" and b; if b holds only x.md, it
// is "a/b/x.md" and the file's node. The pointer owns nothing and is valid only while the tree
// lives.
std::pair<QString, const SearchTreeNode *> FullTextResultTree::compressChain(
    const SearchTreeNode &node)
{
    QString label = node.highlightedLabel.value_or(node.label);
    const SearchTreeNode *current = &node;
    while (!current->result && current->children.size() == 1) {
        current = current->children.constFirst().get();
        label += u'/' + current->highlightedLabel.value_or(current->label);
    }
    return {label, current};
}

// Puts rows without children before folders, each group in insertion order. The test looks at the
// end of the chain, so "a/b/x.md" with nothing beside it counts as a leaf although its first node
// is a folder. What is returned is the first node of each chain, because TreeNodeTile compresses
// it again for its label.
QList<const SearchTreeNode *> FullTextResultTree::orderedChildren(const SearchTreeNode &node)
{
    QList<const SearchTreeNode *> leaves;
    QList<const SearchTreeNode *> folders;
    for (const std::shared_ptr<SearchTreeNode> &child : node.children) {
        const SearchTreeNode *end = compressChain(*child).second;
        (end->children.isEmpty() ? leaves : folders).append(child.get());
    }
    return leaves + folders;
}

// Makes this row ignore its next tap, until a tap uses up the flag or the next frame has passed,
// whichever comes first.
void FullTextResultRowBase::suppressTapForPointerSequence()
{
    m_tapSuppressed = true;
    // The callback runs later, when the row may already have been deleted.
    const QPointer<FullTextResultRowBase> self(this);
    // The tap that ends the menu gesture comes within this pointer sequence; later ones count.
    mkAfterNextFrame(this, [self] {
        if (self) {
            self->m_tapSuppressed = false;
        }
    });
}

// Reads and clears the flag in one step, so one gesture swallows at most one tap.
bool FullTextResultRowBase::consumeTapSuppression()
{
    return std::exchange(m_tapSuppressed, false);
}

// Enter and HoverEnter can both report the same pointer entry; acting on changes only keeps
// hoverChanged from doing its work twice.
void FullTextResultRowBase::setHovered(bool hovered)
{
    if (hovered != m_hovered) {
        m_hovered = hovered;
        hoverChanged();
    }
}

// The node must belong to the given tree: m_end points into it, and the tile's share in the tree
// keeps that pointer valid. Expanded rows create everything below them here, recursively;
// collapsed ones create nothing below themselves.
TreeNodeTile::TreeNodeTile(std::shared_ptr<const SearchTreeNode> tree, const SearchTreeNode &node,
                           int depth, const FullTextResultTreeCallbacks &callbacks,
                           QWidget *parent)
    : FullTextResultRowBase(parent), m_tree(std::move(tree)), m_callbacks(callbacks)
{
    const auto [label, end] = FullTextResultTree::compressChain(node);
    m_label = label;
    m_end = end;
    const bool children = hasChildren();
    const std::optional<FullTextSearchResult> &result = m_end->result;
    const QList<SearchBlockMatch> matches =
        result ? result->blockMatches() : QList<SearchBlockMatch>();
    m_expandable = children || !matches.isEmpty();
    // Expansion is looked up under the key of the chain's last node, the same key toggleNode is
    // given, so the row "a/b" is asked for as "dir:a/b". Without the callback the row is
    // collapsed.
    m_expanded = m_callbacks.isNodeExpanded && m_callbacks.isNodeExpanded(m_end->key);
    // Decides whether the row offers the file context menu. A result that also has children in the
    // tree is treated as a folder.
    m_markdownFile = !children && result && result->entryType() == SearchEntryType::file
                     && isMarkdownFileName(result->path().section(u'/', -1));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_row = new QWidget;
    m_row->setFixedHeight(kRowHeight);
    // Makes Qt send the hover events that eventFilter turns into the hover state; the same filter
    // paints the row's background.
    m_row->setAttribute(Qt::WA_Hover);
    m_row->installEventFilter(this);
    auto *rowLayout = new QHBoxLayout(m_row);
    // The depth counts rows, not folders: a folded chain "a/b/c" takes a single step.
    rowLayout->setContentsMargins(depth * kIndentStep + kIndentBase, 0, 8, 0);
    rowLayout->setSpacing(2);
    auto *chevron = new QLabel(m_row);
    chevron->setFixedWidth(kChevronWidth);
    // Without a pixmap the label still takes its fixed width, so the icons of rows with and
    // without a chevron line up.
    if (m_expandable) {
        chevron->setPixmap(mkMaterialIconPixmap(
            m_expanded ? QStringLiteral("keyboard_arrow_down") : QStringLiteral("chevron_right"),
            kIconSize, mkTodoMutedColor(MkViewContext::themeOf(parent)),
            m_row->devicePixelRatioF()));
    }
    chevron->setProperty("pointsDown", m_expandable && m_expanded);
    m_chevron = chevron;
    rowLayout->addWidget(chevron);
    if (children) {
        rowLayout->addWidget(m_expanded ? iconLabel(QStringLiteral("folder_open"),
                                                    MkMaterialIconStyle::filled, m_row)
                                        : iconLabel(QStringLiteral("folder"),
                                                    MkMaterialIconStyle::outlined, m_row));
    } else if (result && result->entryType() == SearchEntryType::folder) {
        // A folder that is a hit itself, with nothing below it among the results.
        rowLayout->addWidget(
            iconLabel(QStringLiteral("folder"), MkMaterialIconStyle::outlined, m_row));
    } else {
        rowLayout->addWidget(
            iconLabel(QStringLiteral("description"), MkMaterialIconStyle::outlined, m_row));
    }
    const QFont labelFont = mkScaledFont(font(), 1.0, children ? QFont::Bold : QFont::DemiBold);
    // The builder lambda works from copies of the text and the font, so it needs nothing of the
    // tile.
    const QString markedLabel = m_label;
    m_labelTarget = new WorkspaceTreeRowLabelTarget(
        [this] { handleLabelTap(); },
        [markedLabel, labelFont](QWidget *context, bool hovered) -> QWidget * {
            auto *view = new SnippetSpanLabel(context);
            view->setFont(labelFont);
            view->setMarkedText(markedLabel);
            view->setTextColor(hovered ? mkColor(kHoveredLabelColor) : onSurfaceOf(context));
            view->setHighlightTextColor(onSurfaceOf(context));
            view->setUnderlined(hovered);
            // A cut label shows the whole of it, without markers, on hover.
            const QPointer<QWidget> target(context);
            QObject::connect(view, &SnippetSpanLabel::elisionChanged, context,
                             [target, markedLabel](bool elided) {
                                 if (target) {
                                     // The empty text takes the tooltip away again once the label
                                     // fits.
                                     target->setToolTip(
                                         elided ? labelToolTip(mkWithoutMatchMarkers(markedLabel),
                                                               target->font())
                                                : QString());
                                 }
                             });
            return view;
        },
        m_row);
    rowLayout->addWidget(m_labelTarget, 1);
    if (m_expandable) {
        m_row->setCursor(Qt::PointingHandCursor);
    }

    // Stays empty for a row with nothing to expand, so a click beside its label toggles nothing.
    WorkspaceTreeRowInteraction::TapAction tap;
    if (m_expandable) {
        tap = [this] { handleBackgroundTap(); };
    }
    WorkspaceTreeRowInteraction::SecondaryTapAction secondaryTap;
    if (m_markdownFile) {
        secondaryTap = [this](const QPoint &position) { handleSecondaryTap(position); };
    }
    m_interaction = new WorkspaceTreeRowInteraction(m_row, std::move(tap), std::move(secondaryTap),
                                                    this);
    layout->addWidget(m_interaction);
    // Folder rows get the target as well, although handleSecondaryTap shows no menu for them: the
    // middle callback still suppresses the tap.
    if (children || m_markdownFile) {
        const QPointer<TreeNodeTile> self(this);
        new MkMobileContextMenuTarget(
            m_row, {{},
                    [self] {
                        if (self) {
                            self->suppressTapForPointerSequence();
                        }
                    },
                    [self](QPointF position) {
                        if (self) {
                            self->handleSecondaryTap(position.toPoint());
                        }
                    }});
    }

    // The flag can also be set for a row with nothing to expand; that one ends at the check for
    // empty matches below.
    if (!m_expanded) {
        return;
    }
    // Children take precedence: when a result has both children and block matches, its matches are
    // not listed.
    if (children) {
        for (const SearchTreeNode *child : FullTextResultTree::orderedChildren(*m_end)) {
            auto *tile = new TreeNodeTile(m_tree, *child, depth + 1, m_callbacks, this);
            m_childTiles.append(tile);
            layout->addWidget(tile);
        }
        return;
    }
    if (matches.isEmpty()) {
        return;
    }
    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(depth * kIndentStep + kIndentBase + kBlockIndent, 0, 8, 4);
    columnLayout->setSpacing(kBlockRowSpacing);
    // The row's lambdas capture copies of the result, the callbacks and the match, so they reach
    // into neither the tile nor the tree when they run.
    const FullTextSearchResult shown = *result;
    for (const SearchBlockMatch &match : matches) {
        const FullTextResultTreeCallbacks &calls = m_callbacks;
        auto *blockRow = new BlockMatchRow(
            [calls, shown, index = match.blockIndex] {
                if (calls.openBlock) {
                    calls.openBlock(shown, index);
                }
            },
            [match, title = shown.title()](QWidget *context, bool hovered) -> QWidget * {
                return new BlockMatchText(match, title, hovered, context);
            },
            [calls, shown](const QPoint &position) {
                if (calls.showFileContextMenu) {
                    calls.showFileContextMenu(shown, position);
                }
            },
            column);
        m_blockRows.append(blockRow);
        columnLayout->addWidget(blockRow);
    }
    layout->addWidget(column);
}

// Null when the label target currently shows something other than a SnippetSpanLabel.
SnippetSpanLabel *TreeNodeTile::labelView() const
{
    return qobject_cast<SnippetSpanLabel *>(m_labelTarget->label());
}

// Chooses by what the chain ends in: a node with children is opened by its key, a folder hit
// without children by its result, and another result as a file. The suppression is used up first,
// so the tap that ends a menu gesture opens nothing.
void TreeNodeTile::handleLabelTap()
{
    if (consumeTapSuppression()) {
        return;
    }
    const std::optional<FullTextSearchResult> &result = m_end->result;
    if (hasChildren()) {
        if (m_callbacks.openFolderKey) {
            m_callbacks.openFolderKey(m_end->key);
        }
    } else if (result && result->entryType() == SearchEntryType::folder) {
        if (m_callbacks.openFolder) {
            m_callbacks.openFolder(*result);
        }
    } else if (result && m_callbacks.openFile) {
        m_callbacks.openFile(*result);
    }
}

// Toggles the chain's last node, matching the key the constructor asks isNodeExpanded about.
void TreeNodeTile::handleBackgroundTap()
{
    if (consumeTapSuppression()) {
        return;
    }
    if (m_callbacks.toggleNode) {
        m_callbacks.toggleNode(m_end->key);
    }
}

// Reached from the secondary tap and from the mobile target, so it checks the kind of row itself.
void TreeNodeTile::handleSecondaryTap(const QPoint &globalPosition)
{
    if (m_markdownFile && m_end->result && m_callbacks.showFileContextMenu) {
        m_callbacks.showFileContextMenu(*m_end->result, globalPosition);
    }
}

void TreeNodeTile::hoverChanged()
{
    m_row->update();
}

bool TreeNodeTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_row) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            setHovered(true);
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            setHovered(false);
            break;
        case QEvent::Paint:
            // The filter runs before the row handles its own paint event, and the event is then
            // passed on, so the fill lies beneath the icons and the label.
            if (isHovered()) {
                QPainter painter(m_row);
                painter.fillRect(m_row->rect(), hoverColorOf(m_row));
            }
            break;
        default:
            break;
        }
    }
    return FullTextResultRowBase::eventFilter(watched, event);
}

BlockMatchRow::BlockMatchRow(std::function<void()> onTap, ContentBuilder builder,
                             std::function<void(const QPoint &globalPosition)> onContextMenu,
                             QWidget *parent)
    : FullTextResultRowBase(parent), m_onTap(std::move(onTap)), m_builder(std::move(builder))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    // Must come after the layout is installed, since rebuildContent adds the content to it.
    rebuildContent();
    const QPointer<BlockMatchRow> self(this);
    new MkMobileContextMenuTarget(this, {{},
                                         [self] {
                                             if (self) {
                                                 self->suppressTapForPointerSequence();
                                             }
                                         },
                                         [onContextMenu](QPointF position) {
                                             if (onContextMenu) {
                                                 onContextMenu(position.toPoint());
                                             }
                                         }});
}

void BlockMatchRow::handleTap()
{
    if (consumeTapSuppression()) {
        return;
    }
    if (m_onTap) {
        m_onTap();
    }
}

// Replaces the content with one built for the present hover state. A missing builder, or one that
// returns null, leaves the row empty.
void BlockMatchRow::rebuildContent()
{
    QWidget *next = m_builder ? m_builder(this, isHovered()) : nullptr;
    if (m_content != nullptr) {
        layout()->removeWidget(m_content);
        // deleteLater keeps the old content alive until control returns to the event loop; hiding
        // it stops it from being drawn with the new one meanwhile.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = next;
    if (m_content != nullptr) {
        // Lets presses on the text go to the row, which does the tap handling for its whole area.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(m_content);
    }
}

// BlockMatchText fixes its colours when it is constructed, so a hover change needs new content;
// update() repaints the background behind it.
void BlockMatchRow::hoverChanged()
{
    rebuildContent();
    update();
}

void BlockMatchRow::paintEvent(QPaintEvent *)
{
    if (isHovered()) {
        QPainter painter(this);
        painter.fillRect(rect(), hoverColorOf(this));
    }
}

void BlockMatchRow::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    FullTextResultRowBase::enterEvent(event);
}

void BlockMatchRow::leaveEvent(QEvent *event)
{
    setHovered(false);
    FullTextResultRowBase::leaveEvent(event);
}

void BlockMatchRow::mousePressEvent(QMouseEvent *event)
{
    // Other buttons leave the event unaccepted, so Qt offers it to the parent widget.
    m_pressed = event->button() == Qt::LeftButton;
    event->setAccepted(m_pressed);
}

void BlockMatchRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs both press and release of the left button on this row; dragging off it before
    // releasing cancels the tap.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton
                        && rect().contains(event->position().toPoint());
    // Cleared before the tap is handled and on the release of other buttons too, so no press
    // carries over into a later release.
    m_pressed = false;
    event->accept();
    if (tapped) {
        handleTap();
    }
}

// Shows one block match as a heading line with up to three lines of body text below it. The hover
// state only colours the heading and is fixed for the widget's lifetime.
BlockMatchText::BlockMatchText(const SearchBlockMatch &match, const QString &title, bool hovered,
                               QWidget *parent)
    : QWidget(parent), m_title(new SnippetSpanLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QColor onSurface = onSurfaceOf(parent);
    m_title->setFont(mkScaledFont(font(), kSmallBodyScale, QFont::DemiBold));
    // A match without a heading snippet goes under the title of its file.
    m_title->setMarkedText(match.headingSnippet.isEmpty() ? title : match.headingSnippet);
    m_title->setTextColor(hovered ? mkColor(kHoveredLabelColor) : onSurface);
    m_title->setHighlightTextColor(onSurface);
    layout->addWidget(m_title);
    // Without body text the heading stands alone and no snippet label is created.
    if (match.bodySnippet.isEmpty()) {
        return;
    }
    auto *indented = new QHBoxLayout;
    indented->setContentsMargins(kSnippetIndent, 0, 0, 0);
    m_snippet = new SnippetSpanLabel(this);
    m_snippet->setFont(mkScaledFont(font(), kSmallBodyScale));
    m_snippet->setMaximumLineCount(3);
    m_snippet->setMarkedText(match.bodySnippet);
    m_snippet->setTextColor(onSurface);
    m_snippet->setHighlightTextColor(onSurface);
    indented->addWidget(m_snippet, 1);
    layout->addLayout(indented);
}
