#pragma once

#include "editor/mk_editor/view/mk_caret_reveal_result.h"
#include "editor/mk_editor/view/mk_document_scroll_controller.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkViewportAnchorCorrectionController;

// Decides who owns the viewport. The user's moves (jumps, animated scrolls, the viewport
// growing or shrinking) make the user's viewport the anchor and cancel any programmatic scroll
// target; programmatic targets go to the scroll controller, which it owns. It also carries the
// caret's viewport effect and a generation counter that lets deferred caret reveals notice
// that they are stale.
class MkDocumentViewportController
{
public:
    static constexpr std::chrono::milliseconds kUserAnimation{220};

    struct Callbacks
    {
        // The lazy viewport's clearProgrammaticScrollTarget.
        std::function<void()> clearLazyTarget;
        std::function<void()> requestAnchorLayout;
        std::function<void()> notifyView;
    };

    MkDocumentViewportController(std::unique_ptr<MkDocumentScrollController> scrollController,
                                 MkViewportAnchorCorrectionController &anchorCorrection,
                                 Callbacks callbacks);

    MkDocumentScrollController &scrollController() const { return *m_scrollController; }

    // ---- programmatic moves ----
    void scrollToNode(const QString &nodeId);
    bool scrollToTextRange(const MkTextNode &textNode, const DocumentTextRange &range,
                           std::optional<double> targetViewportInset);
    bool restoreDocumentPosition(const DocumentPosition &position, double viewportInset);
    bool restoreFallbackOffset(double scrollOffset);
    void clearProgrammaticScrollTarget();

    // ---- user moves ----
    void userJumpTo(double scrollOffset);
    QCoro::Task<void> userAnimateTo(double scrollOffset);
    void beginUserViewportAnchor();
    // After every scroll change; true when the change was the anchor correction's own.
    bool updateUserViewportAnchor();
    void captureViewportAnchorIfUnowned();
    void beginViewportExtentTransition();
    bool endViewportExtentTransition();
    void preserveCurrentUserViewportReachability(std::optional<double> viewportExtent = std::nullopt);

    // ---- caret effects ----
    void requestCaretReveal();
    bool consumeCaretRevealRequest();
    MkCaretRevealResult resolveCaretReveal() { return m_scrollController->resolveCaretReveal(); }
    void onCaretPositionChanged();
    // Runs `action` with caret changes that leave the viewport alone, and answers its result.
    template <typename Action>
    auto runCaretAction(Action &&action) -> decltype(action())
    {
        const MkCaretViewportEffect remembered = m_caretViewportEffect;
        m_caretViewportEffect = MkCaretViewportEffect::preserveViewport;
        struct Restore
        {
            MkCaretViewportEffect &effect;
            MkCaretViewportEffect value;
            ~Restore() { effect = value; }
        } restore{m_caretViewportEffect, remembered};
        return action();
    }

    bool caretRevealRequested() const { return m_caretRevealRequested; }
    qint64 caretEffectGeneration() const { return m_caretEffectGeneration; }
    MkCaretViewportEffect caretViewportEffect() const { return m_caretViewportEffect; }
    qint64 extentTransitionDepth() const { return m_extentTransitionDepth; }

    void dispose();

private:
    void cancelPendingCaretEffects();
    void requestAnchorLayout();
    MkScrollPosition *attachedScrollPosition() const;

    std::unique_ptr<MkDocumentScrollController> m_scrollController;
    MkViewportAnchorCorrectionController &m_anchorCorrection;
    Callbacks m_callbacks;
    bool m_caretRevealRequested = false;
    qint64 m_caretEffectGeneration = 0;
    MkCaretViewportEffect m_caretViewportEffect = MkCaretViewportEffect::ensureCaretVisible;
    qint64 m_extentTransitionDepth = 0;
    // Nothing sets it yet; it is cleared with the caret effects and when a transition ends.
    bool m_revealAfterTransition = false;
};
