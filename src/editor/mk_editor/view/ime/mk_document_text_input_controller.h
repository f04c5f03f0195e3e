#pragma once

#include "editor/mk_editor/view/ime/mk_ime_editing_value.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class MkDocumentView;
class MkTextInputPlatform;
class MkViewCommand;
class QInputMethodEvent;

// What the editing surface gives its text-input controller.
struct MkDocumentTextInputCallbacks
{
    // The view the surface shows now; none while it shows none.
    std::function<MkDocumentView *()> currentView;
    // Runs one command through the editor facade; the view's own executor when empty.
    std::function<void(const MkViewCommand &)> execute;
    std::function<bool()> hasFocus;
    std::function<bool()> isMounted;
    // A rectangle of the viewport (the view's global coordinates) in the input item's own
    // coordinates; none while the item is not laid out.
    std::function<std::optional<QRectF>(const QRectF &)> mapToInputItem;
    // Called after each command of a commit; does nothing on the desktop.
    std::function<void(bool retry)> scheduleMobileComfortCaretReveal;
    // Runs the key repeats that are still waiting, so a commit never overtakes them.
    std::function<void()> flushPendingInput;
    // Takes the keyboard focus away from the document.
    std::function<void()> releaseFocus;
};

// The only input action the editor reacts to.
enum class MkTextInputAction { none, newline };

// The editor's client of the platform's input method. The platform's editing value stays
// empty: text committed outside a composition becomes editing commands at once, and text being
// composed is shown in the caret's text node as an underlined projection (the view's
// composition) without entering the document. A printable key that the key path already
// inserted leaves a one-shot echo, so the same text arriving as a commit in the same turn of
// the event loop is not inserted twice.
class MkDocumentTextInputController : public QObject
{
    Q_OBJECT

public:
    // The platform is not owned and must outlive the controller.
    MkDocumentTextInputController(MkDocumentTextInputCallbacks callbacks,
                                  MkTextInputPlatform &platform, QObject *parent = nullptr);
    ~MkDocumentTextInputController() override;

    // Opens the connection, or shows it when it is open and current; nothing in view mode.
    void open();
    // Closes and forgets the connection and ends any composition.
    void close();
    bool isOpen() const { return m_connected; }

    // One editing value from the platform: a composition step or a commit.
    void handleEditingValue(const MkImeEditingValue &value);
    // Qt's form of the platform's values: the commit string goes first, then the preedit.
    void handleInputMethodEvent(const QInputMethodEvent &event);
    // What the input method asks of the input item.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    void handleInputAction(MkTextInputAction action);
    // The platform ended the connection.
    void handleConnectionClosed();
    // Empties the platform's value and ends the composition.
    void resetState();
    // Reports the caret's geometry to the platform after the next frame; one pending at a time.
    void scheduleGeometryUpdate();
    // User input takes the viewport.
    void clearProgrammaticScrollTargetForUserInput();

    // The key path's echo of a printable character it inserted; forgotten when the event loop
    // turns, so it never swallows a later genuine commit.
    void setPendingKeyEventEcho(const QString &text);
    const std::optional<QString> &pendingKeyEventEcho() const { return m_pendingKeyEventEcho; }
    // Which repeated characters the repeat batching may join into one insertion.
    bool shouldCoalesceRepeatedText(const QString &text) const;
    const MkImeEditingValue &lastEditingValue() const { return m_lastValue; }

    // Every code point (a surrogate pair counting as one) in U+0020..U+007E.
    static bool isAsciiPrintableText(const QString &text);
    static bool isComposing(const MkImeEditingValue &value);

    static constexpr Qt::InputMethodQueries kGeometryQueries =
        Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImInputItemClipRectangle;
    static constexpr Qt::InputMethodQueries kValueQueries = Qt::ImSurroundingText
        | Qt::ImCursorPosition | Qt::ImAnchorPosition | Qt::ImCurrentSelection;

private:
    MkDocumentView *view() const;
    bool isCurrent() const;
    void execute(const MkViewCommand &command) const;
    void executeTextInputCommit(const QString &text);
    bool isDuplicatePlainTextInputCommit(bool previousComposing, const QString &text);
    void updateGeometry();
    std::optional<QRectF> caretRectInItem() const;
    std::optional<QRectF> composingRectInItem() const;

    MkDocumentTextInputCallbacks m_callbacks;
    MkTextInputPlatform &m_platform;
    bool m_geometryUpdateScheduled = false;
    MkImeEditingValue m_lastValue;
    bool m_connected = false;
    std::optional<QString> m_pendingKeyEventEcho;
    quint64 m_echoGeneration = 0;
};
