#pragma once

#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "key_commands/mk_key_event_result.h"
#include "key_commands/mk_key_sequence_resolver.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkClock;
class MkDocumentView;
class MkSingleShotTimer;
class MkTimerFactory;
class MkViewCommand;

// The reading keys of a note in view mode: copy, scrolling by line and page, the jumps to top
// and bottom, edit mode, and the workspace's key commands, all through the configurable key map
// with multi-stroke sequences and a numeric repeat prefix. Pending and matched sequences show
// as a short-lived status text through the view's status callback, where an empty text clears
// the status.
class MkDocumentViewModeKeyboardController
{
public:
    using Executor = std::function<void(const MkViewCommand &)>;
    using Scroll = std::function<void(double)>;

    static constexpr std::chrono::milliseconds kPendingStatusDuration{1000};
    static constexpr std::chrono::milliseconds kMatchedStatusDuration{650};

    struct Callbacks
    {
        Executor execute;
        // By lines of 48 px, by 0.85 viewport heights, to the top (negative) or the bottom.
        Scroll scrollLine;
        Scroll scrollPage;
        Scroll scrollToBoundary;
        // The view shown now; none while nothing is shown.
        std::function<MkDocumentView *()> currentView;
    };

    // The status timers come from the factory (the system's when none); the resolvers' sequence
    // time-out reads the clock (the system's when none). Both must outlive the controller.
    explicit MkDocumentViewModeKeyboardController(Callbacks callbacks,
                                                  const MkTimerFactory *timers = nullptr,
                                                  const MkClock *clock = nullptr);
    ~MkDocumentViewModeKeyboardController();

    MkDocumentViewModeKeyboardController(const MkDocumentViewModeKeyboardController &) = delete;
    MkDocumentViewModeKeyboardController &
    operator=(const MkDocumentViewModeKeyboardController &) = delete;

    // Handled, ignored, or what the workspace's key-command handler made of a workspace binding.
    MkKeyEventResult handleKeyEvent(const MkEditorKeyEvent &event);
    // Whether a window shortcut must leave this key to the controller: only Ctrl+C, which is
    // decided without the key map.
    static bool takesShortcut(const MkEditorKeyEvent &event, const MkKeyEventModifiers &modifiers);
    // Status timers from now on come from this factory (the system's when none); a status on
    // screen stays until the next key.
    void setTimers(const MkTimerFactory *timers);
    // Cancels the status timer. Idempotent.
    void dispose();

    bool isStatusTimerActive() const;

private:
    void setPending(const std::optional<QString> &text);
    void setMatched(const std::optional<QString> &text);
    void showStatus(const std::optional<QString> &text, std::chrono::milliseconds duration);
    void reportStatus(const std::optional<QString> &text) const;
    MkKeyEventResult runEditorViewCommand(const MkKeySequenceResolution &resolution,
                                          MkDocumentView &view);

    Callbacks m_callbacks;
    const MkTimerFactory *m_timers;
    MkKeySequenceResolver m_workspaceResolver;
    MkKeySequenceResolver m_editorViewResolver;
    std::unique_ptr<MkSingleShotTimer> m_statusTimer;
    // Asked only when the view has no normaliser of its own.
    MkKeyEventNormalizer m_fallbackNormalizer;
};
