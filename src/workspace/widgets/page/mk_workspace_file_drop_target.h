#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class MkWorkspaceFileDropHint;
enum class MkOpenSourceFileResult;

// Opens a note dropped from the file manager onto the workspace window. It wraps the whole
// page, dims the window with a hint while files are dragged over it, and on a drop opens the
// one file through its open handler or explains in a short message why it cannot. While a
// dialog covers the page it shows no hint and ignores drops.
class MkWorkspaceFileDropTarget final : public QWidget
{
    Q_OBJECT

public:
    // Opens the file without telling the user why it could not: opened when it is shown
    // afterwards, cancelled when the user kept the current note, unsupportedText when it is not
    // UTF-8 text.
    using OpenFile = std::function<QCoro::Task<MkOpenSourceFileResult>(QString path)>;
    using ShowMessage = std::function<void(const QString &text)>;

    struct Inputs
    {
        OpenFile onOpenFile;
        ShowMessage onMessage;
    };

    // One item of a drop: the path as the platform gave it, and whether it reported a folder.
    struct DroppedItem
    {
        QString path;
        bool isFolder = false;
    };

    static inline const QString kHintText = QStringLiteral("Drop Markdown or text file to open");
    static inline const QString kOneFileAtATime = QStringLiteral("Drop one file at a time");
    static inline const QString kNotAFolder = QStringLiteral("Drop a supported file, not a folder");
    static inline const QString kNoLongerAvailable =
        QStringLiteral("The dropped file is no longer available");
    static inline const QString kNotUtf8Text =
        QStringLiteral("Only valid UTF-8 text files can be opened");
    static inline const QString kCouldNotOpen = QStringLiteral("Could not open the dropped file");
    static inline const QString kNotValidText = QStringLiteral("The dropped file is not valid text");
    static inline const QString kCouldNotAccess = QStringLiteral("Could not access the dropped file");

    explicit MkWorkspaceFileDropTarget(QWidget *parent = nullptr);
    ~MkWorkspaceFileDropTarget() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // Takes the page as its child, filling the target under the hint.
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }

    bool isDragging() const { return m_isDragging; }
    // Shown while dragging.
    QWidget *hint() const;
    // No dialog or other window covers the page.
    static bool isTopmost();

    // The drop itself, as a drop event hands it on; ends in at most one message.
    QCoro::Task<void> handleDrop(QList<DroppedItem> items);
    // The items of a drop's URLs; a URL without a local file counts as an unreadable item.
    static QList<DroppedItem> itemsOf(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setDragging(bool value);
    void showMessage(const QString &text) const;
    void layoutChildren();

    Inputs m_inputs;
    QPointer<QWidget> m_child;
    MkWorkspaceFileDropHint *m_hint;
    bool m_isDragging = false;
};
