#pragma once

#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class MkKeyEventNormalizer;
class MkViewCommand;
struct MkEditorKeyEvent;
struct MkKeyEventModifiers;

// Collects the key repeats that arrive before the event loop turns and runs them together on
// one zero-duration timer: repeated letters as one insertion, repeated deletions, line breaks
// and caret moves back to back, repeated paging as one scroll. A held key then costs one
// history step and one view refresh per turn instead of one per repeat. Key downs go to the key
// table, which ignores repeats.
class MkRepeatInputController
{
public:
    using Executor = std::function<void(const MkViewCommand &)>;

    // The executor runs one command through the editor facade; `scrollPage` moves the viewport
    // by that many pages; the echo setter tells text input which character a repeat already
    // inserted; the coalescing test decides which characters may share one insertion.
    MkRepeatInputController(Executor execute, std::function<void(double pages)> scrollPage,
                            std::function<void(const QString &)> setPendingKeyEventEcho,
                            std::function<bool(const QString &)> shouldCoalesceRepeatedText);
    ~MkRepeatInputController();

    MkRepeatInputController(const MkRepeatInputController &) = delete;
    MkRepeatInputController &operator=(const MkRepeatInputController &) = delete;

    // True when the event was taken. Only repeated presses are; a repeat with Ctrl (other than
    // a navigation key), Alt or Meta flushes the batch and is left to the key table.
    bool handleKeyEvent(const MkEditorKeyEvent &event, MkKeyEventNormalizer &normalizer);
    // Whether handleKeyEvent would take the event under these modifiers, without side effects.
    bool wouldTake(const MkEditorKeyEvent &event, const MkKeyEventModifiers &modifiers) const;
    // Executes and clears the current batch. The key path calls it before a key down, text
    // input before a commit and pointer handling before a press, so nothing overtakes it.
    void flush();
    // Drops the batch and its timer without executing anything; the controller takes no more
    // events.
    void dispose();

    bool hasPendingBatch() const { return m_kind.has_value(); }

    // One printable ASCII code unit that is not white space and not one of the auto-pairing
    // symbols: such characters can share one insertion, since nothing pairs or corrects them.
    static bool shouldCoalesceRepeatedText(const QString &text,
                                           const QSet<QString> &autoPairSymbols);

private:
    enum class RepeatInputKind
    {
        text,
        backspace,
        deleteForward,
        paragraph,
        command,
        page,
    };

    struct CommandSignature
    {
        int logicalKey = 0;
        bool control = false;
        bool shift = false;

        bool operator==(const CommandSignature &) const = default;
    };

    // Navigation keys are taken with Ctrl too; the rest only without it.
    bool takesNavigationKey(int logicalKey, const MkKeyEventModifiers &modifiers) const;
    bool handleNavigationKey(int logicalKey, const MkKeyEventModifiers &modifiers);
    std::optional<RepeatInputKind> countedKindFor(int logicalKey) const;
    void addCounted(RepeatInputKind kind);
    void addCommand(std::shared_ptr<const MkViewCommand> command, CommandSignature signature);
    void addPageStep(double step);
    void addText(const QString &text);
    void startBatch(RepeatInputKind kind);
    void scheduleFlush();
    void reset();
    void flushFromTimer();

    Executor m_execute;
    std::function<void(double)> m_scrollPage;
    std::function<void(const QString &)> m_setPendingKeyEventEcho;
    std::function<bool(const QString &)> m_shouldCoalesceRepeatedText;

    std::optional<RepeatInputKind> m_kind;
    QString m_buffer;
    int m_count = 0;
    std::shared_ptr<const MkViewCommand> m_command;
    std::optional<CommandSignature> m_signature;
    double m_pageSum = 0;
    QTimer m_flushTimer;
    bool m_isDisposed = false;
};
