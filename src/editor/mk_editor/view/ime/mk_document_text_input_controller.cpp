/*
 * Turns input-method events into editing commands or a running composition. An event is split into
 * editing values, commit first; a value either updates the view's composition or becomes insert,
 * paragraph or paste commands, after which the state is reset. The last value is kept so that the
 * next one can be recognized as ending a composition. The caret's geometry is reported after a
 * frame, if the connection, focus and view still allow it.
 */
#include "editor/mk_editor/view/ime/mk_document_text_input_controller.h"

#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"
#include "editor/mk_editor/view/ime/mk_text_input_platform.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QInputMethodEvent>

MkDocumentTextInputController::MkDocumentTextInputController(MkDocumentTextInputCallbacks callbacks,
                                                             MkTextInputPlatform &platform,
                                                             QObject *parent)
    : QObject(parent), m_callbacks(std::move(callbacks)), m_platform(platform)
{
}

MkDocumentTextInputController::~MkDocumentTextInputController() = default;

// The view is asked for anew at each call and not kept, since a command or callback may change
// what the surface shows. A disposed view counts as none.
MkDocumentView *MkDocumentTextInputController::view() const
{
    MkDocumentView *current = m_callbacks.currentView ? m_callbacks.currentView() : nullptr;
    return current && !current->isDisposed() ? current : nullptr;
}

bool MkDocumentTextInputController::isCurrent() const
{
    // Both halves are needed: the platform can be current for an item whose connection was never
    // opened, and an open connection stops being current when the focus moves away.
    return m_connected && m_platform.isCurrent();
}

void MkDocumentTextInputController::execute(const MkViewCommand &command) const
{
    if (m_callbacks.execute) {
        m_callbacks.execute(command);
    } else if (MkDocumentView *current = view()) {
        current->execute(command);
    }
}

bool MkDocumentTextInputController::isAsciiPrintableText(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    // A surrogate is outside the range whether it stands alone or in a pair.
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

bool MkDocumentTextInputController::isComposing(const MkImeEditingValue &value)
{
    // A collapsed region such as 2..2, or one with a negative end, does not count as composing, so
    // handleEditingValue takes the text of such a value as a commit.
    return value.composingRange && value.composingRange->contentStart() >= 0
        && value.composingRange->contentEnd() >= 0
        && value.composingRange->contentStart() != value.composingRange->contentEnd();
}

bool MkDocumentTextInputController::shouldCoalesceRepeatedText(const QString &text) const
{
    MkDocumentView *current = view();
    return MkRepeatInputController::shouldCoalesceRepeatedText(
        text, current ? current->autoPairMarkdownSyntaxSymbols()
                      : MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols());
}

void MkDocumentTextInputController::setPendingKeyEventEcho(const QString &text)
{
    m_pendingKeyEventEcho = text;
    // With two echoes in one turn, "a" takes generation 1 and "b" generation 2; the call queued
    // for "a" then finds 1 against 2 and leaves "b" for its own call to clear.
    const quint64 generation = ++m_echoGeneration;
    // Key text and commits arrive as separate events of one turn; an echo that outlived the
    // turn would eat the next real commit of the same character.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_echoGeneration) {
                m_pendingKeyEventEcho.reset();
            }
        },
        Qt::QueuedConnection);
}

void MkDocumentTextInputController::open()
{
    MkDocumentView *current = view();
    if (!current || !current->editable()) {
        return;
    }
    if (isCurrent()) {
        m_platform.show();
        return;
    }
    m_connected = true;
    m_lastValue = {};
    m_platform.update(Qt::ImEnabled | Qt::ImHints | kValueQueries);
    m_platform.show();
    scheduleGeometryUpdate();
}

void MkDocumentTextInputController::close()
{
    if (m_connected) {
        // Reset first: an input method that commits its preedit on reset then still finds the
        // connection open and the composition in place.
        m_platform.reset();
        m_connected = false;
    }
    m_lastValue = {};
    if (MkDocumentView *current = view()) {
        current->clearImeComposition();
    }
}

void MkDocumentTextInputController::clearProgrammaticScrollTargetForUserInput()
{
    if (MkDocumentView *current = view()) {
        current->beginUserViewportAnchor();
    }
}

void MkDocumentTextInputController::handleEditingValue(const MkImeEditingValue &value)
{
    clearProgrammaticScrollTargetForUserInput();
    MkDocumentView *current = view();
    if (!current || !current->editable()) {
        resetState();
        return;
    }
    // Read before the new value overwrites m_lastValue: a commit is judged by whether the value
    // before it was composing.
    const bool previousComposing = isComposing(m_lastValue);
    const bool composing = isComposing(value);
    m_lastValue = value;
    scheduleGeometryUpdate();
    if (composing) {
        // Nothing is committed while a composition runs.
        current->updateImeComposition(value);
        return;
    }
    if (previousComposing) {
        current->clearImeComposition();
    }
    if (value.text.isEmpty()) {
        return;
    }
    if (m_callbacks.flushPendingInput) {
        m_callbacks.flushPendingInput();
    }
    if (!isDuplicatePlainTextInputCommit(previousComposing, value.text)) {
        executeTextInputCommit(value.text);
    }
    // Puts the value back to empty and tells the platform, so the next value is not measured
    // against this commit.
    resetState();
}

void MkDocumentTextInputController::handleInputMethodEvent(const QInputMethodEvent &event)
{
    const QString commit = event.commitString();
    const QString preedit = event.preeditString();
    // A commit carries no composing region, so it ends the running composition and is inserted
    // before a preedit of the same event starts the next one. An event with commit "ni" and
    // preedit "h" inserts "ni", then composes "h".
    if (!commit.isEmpty()) {
        handleEditingValue(
            MkImeEditingValue{commit, std::nullopt, commit.size(), commit.size()});
    }
    if (!preedit.isEmpty()) {
        // Without a cursor attribute the caret stands after the preedit; with several, the last
        // one counts.
        qsizetype cursor = preedit.size();
        for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
            if (attribute.type == QInputMethodEvent::Cursor) {
                cursor = attribute.start;
            }
        }
        handleEditingValue(MkImeEditingValue{preedit, DocumentTextRange(0, preedit.size()),
                                             cursor, cursor});
    } else if (commit.isEmpty()) {
        // The input method dropped its preedit.
        handleEditingValue(MkImeEditingValue{});
    }
}

bool MkDocumentTextInputController::isDuplicatePlainTextInputCommit(bool previousComposing,
                                                                    const QString &text)
{
    // A commit that ends a composition is never taken for an echo, even when the texts match. The
    // echo is spent on the first commit checked, matching or not, so it can swallow at most one.
    const bool duplicate = !previousComposing && isAsciiPrintableText(text)
        && m_pendingKeyEventEcho == text;
    m_pendingKeyEventEcho.reset();
    return duplicate;
}

void MkDocumentTextInputController::executeTextInputCommit(const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    QString normalized = text;
    // The pair goes first: replacing a single "\r" before it would turn "\r\n" into two breaks,
    // and so into two paragraphs.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const auto comfort = [this] {
        if (m_callbacks.scheduleMobileComfortCaretReveal) {
            m_callbacks.scheduleMobileComfortCaretReveal(true);
        }
    };
    const bool hasBreak = normalized.contains(QLatin1Char('\n'));
    // Text and breaks together, as in "a\nb", go to the paste command; "\n\n" has 2 breaks in 2
    // characters and is handled as bare paragraph breaks below.
    const bool onlyBreaks = normalized.count(QLatin1Char('\n')) == normalized.size();
    if (hasBreak && !onlyBreaks) {
        // The paste command splits the lines itself.
        execute(PasteTextCommand(text));
        comfort();
        return;
    }
    // What gets here is one text without breaks or breaks alone. "abc" splits into one piece and
    // one insertion; "\n\n" splits into three empty pieces, with a paragraph command in each of
    // the two gaps.
    const QStringList pieces = normalized.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        if (!pieces.at(index).isEmpty()) {
            execute(InsertTextCommand(pieces.at(index)));
            comfort();
        }
        if (index + 1 < pieces.size()) {
            execute(InsertParagraphCommand(false));
            comfort();
        }
    }
}

void MkDocumentTextInputController::handleInputAction(MkTextInputAction action)
{
    clearProgrammaticScrollTargetForUserInput();
    MkDocumentView *current = view();
    if (!current || !current->editable()) {
        resetState();
        return;
    }
    if (action != MkTextInputAction::newline) {
        return;
    }
    // The composition ends before the paragraph is split, so the command works on the document
    // without the projected text.
    resetState();
    execute(InsertParagraphCommand(false));
    if (m_callbacks.scheduleMobileComfortCaretReveal) {
        m_callbacks.scheduleMobileComfortCaretReveal(true);
    }
}

void MkDocumentTextInputController::handleConnectionClosed()
{
    // Read first, because isCurrent() turns false once m_connected is cleared. A connection that
    // was not current leaves the focus alone.
    const bool wasCurrent = isCurrent();
    m_connected = false;
    m_lastValue = {};
    if (MkDocumentView *current = view()) {
        current->clearImeComposition();
    }
    if (wasCurrent && m_callbacks.releaseFocus) {
        m_callbacks.releaseFocus();
    }
}

void MkDocumentTextInputController::resetState()
{
    m_lastValue = {};
    if (MkDocumentView *current = view()) {
        current->clearImeComposition();
    }
    // A connection that is no longer current is forgotten here rather than told about the empty
    // value; the next open() then starts afresh.
    if (isCurrent()) {
        m_platform.update(kValueQueries);
    } else if (m_connected) {
        m_connected = false;
    }
}

void MkDocumentTextInputController::scheduleGeometryUpdate()
{
    if (m_geometryUpdateScheduled) {
        return;
    }
    m_geometryUpdateScheduled = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        // Cleared before the update so that a request made during it schedules a new frame
        // callback instead of being lost.
        m_geometryUpdateScheduled = false;
        updateGeometry();
    });
    scheduler.requestFrame();
}

void MkDocumentTextInputController::updateGeometry()
{
    // A frame has passed since the request, so mount, connection and focus are checked now. An
    // absent isMounted or hasFocus callback counts as yes.
    if ((m_callbacks.isMounted && !m_callbacks.isMounted()) || !isCurrent()
        || (m_callbacks.hasFocus && !m_callbacks.hasFocus())) {
        return;
    }
    MkDocumentView *current = view();
    if (!current || !current->editable()) {
        return;
    }
    if (!caretRectInItem()) {
        return;
    }
    m_platform.update(kGeometryQueries);
}

std::optional<QRectF> MkDocumentTextInputController::caretRectInItem() const
{
    MkDocumentView *current = view();
    if (!current || !m_callbacks.mapToInputItem) {
        return std::nullopt;
    }
    const std::optional<DocumentPosition> &caret =
        current->documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    // While composing, the view answers with the composition's caret.
    const std::optional<QRectF> rect = current->getCaretRect(*caret);
    return rect ? m_callbacks.mapToInputItem(*rect) : std::nullopt;
}

std::optional<QRectF> MkDocumentTextInputController::composingRectInItem() const
{
    MkDocumentView *current = view();
    if (!current || !m_callbacks.mapToInputItem) {
        return std::nullopt;
    }
    const std::optional<QRectF> rect = current->getImeComposingRect();
    return rect ? m_callbacks.mapToInputItem(*rect) : std::nullopt;
}

QVariant MkDocumentTextInputController::inputMethodQuery(Qt::InputMethodQuery query) const
{
    MkDocumentView *current = view();
    switch (query) {
    case Qt::ImEnabled:
        return current != nullptr && current->editable();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhMultiLine);
    // The answers match the editing value the platform is given: empty text with caret and anchor
    // at 0. The document's own text is not offered, whatever the selection.
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImCursorRectangle: {
        const std::optional<QRectF> rect = caretRectInItem();
        return rect ? QVariant(*rect) : QVariant(QRectF());
    }
    // While composing, the anchor answer covers the composed text; without a composition it falls
    // back to the caret.
    case Qt::ImAnchorRectangle: {
        std::optional<QRectF> rect = composingRectInItem();
        if (!rect) {
            rect = caretRectInItem();
        }
        return rect ? QVariant(*rect) : QVariant(QRectF());
    }
    default:
        return {};
    }
}
