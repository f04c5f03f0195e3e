/*
 * Gathers repeated key presses into one pending batch at a time and replays it through callbacks.
 * handleKeyEvent classifies a repeat and passes it to the add method for its kind, which first
 * flushes a pending batch it cannot extend, so input keeps its order. Adding arms the
 * zero-interval timer; flush, called by that timer or directly, empties the shared batch fields
 * before it runs what they held. While m_kind is empty the other batch fields hold their defaults,
 * and the add methods rely on that to count from zero.
 */
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"

#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/event/mk_editor_key_table.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "foundation/mk_exceptions.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "logging/mk_app_logger.h"

#include <Qt>

#include <exception>

MkRepeatInputController::MkRepeatInputController(
    Executor execute, std::function<void(double pages)> scrollPage,
    std::function<void(const QString &)> setPendingKeyEventEcho,
    std::function<bool(const QString &)> shouldCoalesceRepeatedText)
    : m_execute(std::move(execute)), m_scrollPage(std::move(scrollPage)),
      m_setPendingKeyEventEcho(std::move(setPendingKeyEventEcho)),
      m_shouldCoalesceRepeatedText(std::move(shouldCoalesceRepeatedText))
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    // The lambda holds a bare this pointer. The timer is a member and takes the connection with it
    // when it is destroyed, so the callback cannot outlive the controller.
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this]() { flushFromTimer(); });
}

// A batch still pending here is dropped, not executed; an owner that wants it to run must call
// flush first.
MkRepeatInputController::~MkRepeatInputController() = default;

bool MkRepeatInputController::handleKeyEvent(const MkEditorKeyEvent &event,
                                             MkKeyEventNormalizer &normalizer)
{
    const MkKeyEventModifiers modifiers = normalizer.modifiersFor(event.key);
    // Anything but a repeated press leaves here with the batch still pending, so whoever handles a
    // key down has to flush before acting on it.
    if (m_isDisposed || !event.isRepeatPress()) {
        return false;
    }
    // Navigation is tried before the Ctrl test because caret moves may carry Ctrl, while
    // deletions, line breaks and text may not.
    if (!modifiers.alt && !modifiers.meta) {
        if (handleNavigationKey(event.logicalKey(), modifiers)) {
            return true;
        }
        if (!modifiers.control) {
            if (const std::optional<RepeatInputKind> kind = countedKindFor(event.logicalKey())) {
                addCounted(*kind);
                return true;
            }
            if (!event.text.isEmpty() && MkEditorKeyTable::isPrintableCharacter(event.text)) {
                // The echo is set for both branches below, and before either inserts, even though
                // coalesced text reaches the document only at the next flush.
                if (m_setPendingKeyEventEcho) {
                    m_setPendingKeyEventEcho(event.text);
                }
                if (m_shouldCoalesceRepeatedText && m_shouldCoalesceRepeatedText(event.text)) {
                    addText(event.text);
                } else {
                    // Text that may not share an insertion runs at once instead of waiting for the
                    // timer. The flush keeps order: with "aaa" pending and "(" refused by the
                    // test, "aaa" is inserted first, then "(".
                    flush();
                    if (m_execute) {
                        m_execute(InsertTextCommand(event.text));
                    }
                }
                return true;
            }
        }
    }
    // A repeat nobody here takes may still be acted on by the caller, so the pending batch has to
    // run before control returns.
    flush();
    return false;
}

bool MkRepeatInputController::wouldTake(const MkEditorKeyEvent &event,
                                        const MkKeyEventModifiers &modifiers) const
{
    // These tests mirror the branches of handleKeyEvent without its flushes and callbacks. A
    // change to what one of them accepts must be made in the other too.
    if (m_isDisposed || !event.isRepeatPress() || modifiers.alt || modifiers.meta) {
        return false;
    }
    if (takesNavigationKey(event.logicalKey(), modifiers)) {
        return true;
    }
    if (modifiers.control) {
        return false;
    }
    return countedKindFor(event.logicalKey()).has_value()
        || (!event.text.isEmpty() && MkEditorKeyTable::isPrintableCharacter(event.text));
}

bool MkRepeatInputController::takesNavigationKey(int logicalKey,
                                                 const MkKeyEventModifiers &modifiers) const
{
    // Paging with Ctrl or Shift is refused outright and never reaches the caret table. Such a
    // repeat ends in the flush at the bottom of handleKeyEvent.
    if (logicalKey == Qt::Key_PageUp || logicalKey == Qt::Key_PageDown) {
        return !modifiers.control && !modifiers.shift;
    }
    return MkEditorKeyTable::caretMoveCommandFor(logicalKey, modifiers.control, modifiers.shift)
        != nullptr;
}

bool MkRepeatInputController::handleNavigationKey(int logicalKey,
                                                  const MkKeyEventModifiers &modifiers)
{
    if (!takesNavigationKey(logicalKey, modifiers)) {
        return false;
    }
    if (logicalKey == Qt::Key_PageUp || logicalKey == Qt::Key_PageDown) {
        addPageStep(logicalKey == Qt::Key_PageUp ? -1.0 : 1.0);
        return true;
    }
    // The lookup cannot give null here, because takesNavigationKey has just made it with the same
    // arguments.
    addCommand(
        MkEditorKeyTable::caretMoveCommandFor(logicalKey, modifiers.control, modifiers.shift),
        CommandSignature{logicalKey, modifiers.control, modifiers.shift});
    return true;
}

std::optional<MkRepeatInputController::RepeatInputKind>
MkRepeatInputController::countedKindFor(int logicalKey) const
{
    switch (logicalKey) {
    case Qt::Key_Backspace:
        return RepeatInputKind::backspace;
    case Qt::Key_Delete:
        return RepeatInputKind::deleteForward;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return RepeatInputKind::paragraph;
    default:
        return std::nullopt;
    }
}

void MkRepeatInputController::addCounted(RepeatInputKind kind)
{
    // Three Backspace repeats leave a count of 3. A Delete repeat then flushes those three
    // deletions, and the new batch starts from the zero left by reset, giving a count of 1.
    if (m_kind != kind) {
        startBatch(kind);
    }
    ++m_count;
    scheduleFlush();
}

void MkRepeatInputController::addCommand(std::shared_ptr<const MkViewCommand> command,
                                         CommandSignature signature)
{
    // Key, Ctrl and Shift are the whole input of the table lookup, so comparing signatures is
    // enough to tell that the same command repeats. Right followed by Shift+Right therefore makes
    // two batches.
    if (m_kind == RepeatInputKind::command && m_signature == signature) {
        ++m_count;
        scheduleFlush();
        return;
    }
    startBatch(RepeatInputKind::command);
    m_command = std::move(command);
    m_signature = signature;
    m_count = 1;
    scheduleFlush();
}

void MkRepeatInputController::addPageStep(double step)
{
    if (m_kind != RepeatInputKind::page) {
        startBatch(RepeatInputKind::page);
    }
    // Both directions share one batch and cancel out: two Page Down repeats and one Page Up sum to
    // 1.0, a single scroll of one page.
    m_pageSum += step;
    scheduleFlush();
}

void MkRepeatInputController::addText(const QString &text)
{
    if (m_kind != RepeatInputKind::text) {
        startBatch(RepeatInputKind::text);
    }
    m_buffer += text;
    scheduleFlush();
}

void MkRepeatInputController::startBatch(RepeatInputKind kind)
{
    // Batches run in the order their first repeat arrived.
    flush();
    m_kind = kind;
}

void MkRepeatInputController::scheduleFlush()
{
    // A running timer is left alone, so later repeats join the batch without postponing it.
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void MkRepeatInputController::reset()
{
    m_kind.reset();
    m_buffer.clear();
    m_count = 0;
    m_command.reset();
    m_signature.reset();
    m_pageSum = 0;
    // Stopping the timer matters after a direct flush: the timeout armed for the old batch must
    // not fire for it again.
    m_flushTimer.stop();
}

void MkRepeatInputController::flush()
{
    if (!m_kind) {
        return;
    }
    // Everything the switch needs is copied out first, since reset clears the members. The shared
    // pointer copy also keeps the command alive while it runs.
    const RepeatInputKind kind = *m_kind;
    const QString text = m_buffer;
    const int count = m_count;
    const std::shared_ptr<const MkViewCommand> command = m_command;
    const double pageSum = m_pageSum;
    // Reset first: a command that leads to more key handling finds a clean controller.
    reset();
    switch (kind) {
    case RepeatInputKind::text:
        if (!text.isEmpty() && m_execute) {
            m_execute(InsertTextCommand(text));
        }
        return;
    case RepeatInputKind::backspace:
    case RepeatInputKind::deleteForward: {
        const DeleteTextCommand deletion(kind == RepeatInputKind::backspace
                                             ? DeleteDirection::backward
                                             : DeleteDirection::forward);
        for (int index = 0; index < count && m_execute; ++index) {
            m_execute(deletion);
        }
        return;
    }
    case RepeatInputKind::paragraph:
        for (int index = 0; index < count && m_execute; ++index) {
            m_execute(InsertParagraphCommand::instance());
        }
        return;
    case RepeatInputKind::command:
        for (int index = 0; index < count && command && m_execute; ++index) {
            m_execute(*command);
        }
        return;
    case RepeatInputKind::page:
        // Equal numbers of steps up and down leave zero, and then no scroll is requested.
        if (pageSum != 0 && m_scrollPage) {
            m_scrollPage(pageSum);
        }
        return;
    }
}

void MkRepeatInputController::flushFromTimer()
{
    // Exceptions never cross the event loop.
    try {
        // Direct callers of flush get its exceptions themselves; only the timer path logs them.
        // The batch was already reset when a command throws, so a failure on the second of five
        // deletions drops the last three.
        flush();
    } catch (const std::exception &error) {
        MkAppLogger::error(QStringLiteral("Could not run repeated keys: ") + mkExceptionText(error),
                           QStringLiteral("editor"));
    }
}

void MkRepeatInputController::dispose()
{
    // With the batch emptied and the flag set, a later flush does nothing and both handleKeyEvent
    // and wouldTake answer false.
    reset();
    m_isDisposed = true;
}

bool MkRepeatInputController::shouldCoalesceRepeatedText(const QString &text,
                                                         const QSet<QString> &autoPairSymbols)
{
    // The size counts UTF-16 units, so a character stored as a surrogate pair is refused here, as
    // is empty text, which front() could not handle.
    if (text.size() != 1) {
        return false;
    }
    const QChar character = text.front();
    // A space is 0x20 and passes the range test, so isSpace is what excludes it. An accented
    // letter such as U+00E9 fails the upper bound.
    return character.unicode() >= 0x20 && character.unicode() <= 0x7E && !character.isSpace()
        && !autoPairSymbols.contains(text);
}
