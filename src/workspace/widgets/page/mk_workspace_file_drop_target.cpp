/*
 * Takes files dragged onto the page and passes a single dropped file to the open handler, or
 * reports why it cannot. The enter and leave events switch the hint through setDragging(), while
 * dropEvent() turns the URLs into items and starts the coroutine handleDrop(), which checks the
 * count, the path and the file on disk before it opens anything. The hint and the page are
 * siblings that both fill the target, so the hint has to stay on top in the stacking order.
 */
#include "workspace/widgets/page/mk_workspace_file_drop_target.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "platform/mk_platform_exception.h"
#include "logging/mk_app_log_catch.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

// The full-window hint of a drag: a scrim over the page with a card that says what a drop does.
// Every pointer goes through it to the page below.
class MkWorkspaceFileDropHint final : public QWidget
{
public:
    static constexpr int kIconSize = 40;
    static constexpr int kPadding = 24;
    static constexpr int kGap = 12;
    static constexpr qreal kRadius = 16;
    static constexpr qreal kScrimOpacity = 0.32;

    explicit MkWorkspaceFileDropHint(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(MkWorkspaceFileDropTarget::kHintText);
        hide();
    }

    // Shows the hint and announces it, as a live region would.
    void announce()
    {
        show();
        raise();
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }

    QRect cardRect() const
    {
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(MkWorkspaceFileDropTarget::kHintText);
        // The wider of text and icon sets the width. With a text 200 wide and a line height of 16,
        // the card is 200 + 48 = 248 wide and 40 + 12 + 16 + 48 = 116 high.
        const QSize size(qMax(textWidth, kIconSize) + 2 * kPadding,
                         kIconSize + kGap + metrics.height() + 2 * kPadding);
        QRect card(QPoint(), size);
        card.moveCenter(rect().center());
        return card;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor scrim = mkColor(colors.scrim);
        scrim.setAlphaF(kScrimOpacity);
        painter.fillRect(rect(), scrim);

        const QRect card = cardRect();
        QPainterPath outline;
        // A pen 1 wide is centred on its path, so the half-pixel inset puts the border on whole
        // pixels and keeps it inside the card.
        outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        painter.fillPath(outline, mkColor(colors.surface));
        painter.setPen(QPen(mkColor(colors.primary), 1));
        painter.drawPath(outline);

        const QRect icon(card.center().x() - kIconSize / 2, card.top() + kPadding, kIconSize,
                         kIconSize);
        painter.drawPixmap(icon, mkMaterialIconPixmap(QStringLiteral("file_open"), kIconSize,
                                                      mkColor(colors.primary), devicePixelRatioF(),
                                                      MkMaterialIconStyle::outlined));
        painter.setPen(mkColor(colors.onSurface));
        // QRect::bottom() is the last row inside the rectangle, so the 1 makes the gap start just
        // below the icon.
        const QRect text(card.left(), icon.bottom() + 1 + kGap, card.width(),
                         QFontMetrics(font()).height());
        painter.drawText(text, Qt::AlignCenter, MkWorkspaceFileDropTarget::kHintText);
    }
};

MkWorkspaceFileDropTarget::MkWorkspaceFileDropTarget(QWidget *parent)
    : QWidget(parent)
    , m_hint(new MkWorkspaceFileDropHint(this))
{
    setAcceptDrops(true);
}

MkWorkspaceFileDropTarget::~MkWorkspaceFileDropTarget() = default;

void MkWorkspaceFileDropTarget::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
}

void MkWorkspaceFileDropTarget::setChild(QWidget *child)
{
    if (m_child == child) {
        return;
    }
    // The old page is let go only while it still belongs to this target; one that has been given
    // another parent in the meantime is left alone. After the release it has no parent, so this
    // widget no longer deletes it.
    if (m_child != nullptr && m_child->parent() == this) {
        m_child->hide();
        m_child->setParent(nullptr);
    }
    m_child = child;
    if (child != nullptr) {
        child->setParent(this);
        child->show();
        // A newly parented child lands on top of its siblings and would cover the hint during a
        // drag.
        m_hint->raise();
    }
    layoutChildren();
}

QWidget *MkWorkspaceFileDropTarget::hint() const
{
    return m_hint;
}

bool MkWorkspaceFileDropTarget::isTopmost()
{
    return QApplication::activeModalWidget() == nullptr;
}

QList<MkWorkspaceFileDropTarget::DroppedItem>
MkWorkspaceFileDropTarget::itemsOf(const QList<QUrl> &urls)
{
    QList<DroppedItem> items;
    for (const QUrl &url : urls) {
        // The folder flag stays false here; handleDrop() finds folders itself by asking the file
        // system. An empty path marks a URL that is not a local file.
        items.append({url.isLocalFile() ? url.toLocalFile() : QString(), false});
    }
    return items;
}

QCoro::Task<void> MkWorkspaceFileDropTarget::handleDrop(QList<DroppedItem> items)
{
    // Comes before the first early return, so the hint goes away whatever the drop leads to.
    setDragging(false);
    // An empty list gets this message too, which also makes first() below valid.
    if (items.size() != 1) {
        showMessage(kOneFileAtATime);
        co_return;
    }
    const DroppedItem item = items.first();
    if (item.path.isEmpty()) {
        // The platform gave no local file for the item.
        showMessage(kCouldNotAccess);
        co_return;
    }
    // Makes the path absolute and tidy before it is used: "/notes/a/../b.md" becomes
    // "/notes/b.md".
    const QString path = QDir::cleanPath(QFileInfo(item.path).absoluteFilePath());
    const QFileInfo info(path);
    if (item.isFolder || info.isDir()) {
        showMessage(kNotAFolder);
        co_return;
    }
    if (!info.exists()) {
        showMessage(kNoLongerAvailable);
        co_return;
    }
    if (!m_inputs.onOpenFile) {
        co_return;
    }
    // The message goes out even when the target went away during the open: the page's bar
    // outlives it.
    const ShowMessage onMessage = m_inputs.onMessage;
    // The lambda holds its own copy of the callback. After the co_await it must not read m_inputs,
    // which may have been replaced or destroyed by then.
    const auto tell = [onMessage](const QString &text) {
        if (onMessage) {
            onMessage(text);
        }
    };
    // Three kinds of failure are logged and explained to the user. An exception of another type
    // leaves the coroutine and, for a real drop, reaches mkAwaitAndLog() without a message.
    try {
        // Keeping the current note needs no message: the user just chose it.
        if (co_await m_inputs.onOpenFile(path) == MkOpenSourceFileResult::unsupportedText) {
            tell(kNotUtf8Text);
        }
    } catch (const MkFileSystemException &) {
        mkLogCurrentException(QStringLiteral("workspace"), kCouldNotOpen);
        tell(kCouldNotOpen);
    } catch (const MkFormatException &) {
        mkLogCurrentException(QStringLiteral("workspace"), kNotValidText);
        tell(kNotValidText);
    } catch (const MkPlatformException &) {
        mkLogCurrentException(QStringLiteral("workspace"), kCouldNotAccess);
        tell(kCouldNotAccess);
    }
}

void MkWorkspaceFileDropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isTopmost() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void MkWorkspaceFileDropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    // Checked again on every move, because a dialog can open while the drag is still under way.
    if (!isTopmost() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void MkWorkspaceFileDropTarget::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDragging(false);
    QWidget::dragLeaveEvent(event);
}

void MkWorkspaceFileDropTarget::dropEvent(QDropEvent *event)
{
    // handleDrop() does not run on this path, so the hint has to be cleared here.
    if (!isTopmost()) {
        setDragging(false);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the dropped file"),
                  handleDrop(itemsOf(event->mimeData()->urls())));
}

void MkWorkspaceFileDropTarget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void MkWorkspaceFileDropTarget::setDragging(bool value)
{
    // A repeated value does nothing, so one drag shows and announces the hint once.
    if (value == m_isDragging) {
        return;
    }
    m_isDragging = value;
    if (value) {
        m_hint->announce();
    } else {
        m_hint->hide();
    }
}

void MkWorkspaceFileDropTarget::showMessage(const QString &text) const
{
    if (m_inputs.onMessage) {
        m_inputs.onMessage(text);
    }
}

// The target has no layout object, so both children are sized by hand, after a resize and after a
// change of child.
void MkWorkspaceFileDropTarget::layoutChildren()
{
    if (m_child != nullptr) {
        m_child->setGeometry(rect());
    }
    m_hint->setGeometry(rect());
}
