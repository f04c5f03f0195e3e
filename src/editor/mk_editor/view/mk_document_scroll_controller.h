#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/mk_caret_reveal_result.h"
#include "editor/mk_editor/view/mk_scroll_viewport_key.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class MkDocumentRootNode;
class MkSingleShotTimer;
class MkTextNode;
class MkTimerFactory;

// What the scroll controller asks of the document view and its lazy viewport; any left empty
// does nothing or answers none.
struct MkDocumentScrollCollaborators
{
    std::function<bool()> isDisposed;
    // The root node view's registered view of the id, or null.
    std::function<MkNodeView::Ptr(const QString &id)> maybeGetNodeView;
    // The caret rectangle of a position in global coordinates.
    std::function<std::optional<QRectF>(const DocumentPosition &position)> getCaretRect;
    std::function<std::optional<DocumentPosition>()> caretPosition;
    // The lazy viewport's scroll-target operations.
    std::function<void(const MkNode::Ptr &node, std::optional<double> targetViewportInset)>
        materializeScrollTarget;
    std::function<void(const MkNode &node)> releaseScrollTarget;
    std::function<void()> clearScrollTargetPins;
    std::function<void()> prepareProgrammaticLandingNow;
    std::function<std::optional<double>(const MkNode &node)> estimatedScrollOffsetForNode;
    std::function<std::optional<double>(const MkNode &node)> estimatedRemainingScrollExtentForNode;
    // Whether reveals may animate; true until the surface says otherwise.
    std::function<bool()> animationsEnabled;
};

// Owns the document's scroll position and everything that scrolls it on the program's behalf:
// scrolling to a node, a text range or a position, and revealing the caret or a rectangle.
// A target far away usually lies where only estimated heights exist, so it is resolved over
// several frames: its block is pinned and realised at once, the viewport jumps to the estimate,
// and up to five post-frame passes look again until the real geometry exists and then scroll
// precisely. The pin is released 1,500 ms after the target was reached.
class MkDocumentScrollController
{
public:
    static constexpr double kTargetInset = 16;
    static constexpr double kRevealTopMargin = 16;
    static constexpr double kRevealBottomMargin = 24;
    static constexpr int kResolutionAttempts = 4;
    static constexpr std::chrono::milliseconds kReleaseDelay{1500};
    static constexpr std::chrono::milliseconds kRevealAnimation{120};

    enum class SeekResult { positioned, provisionallyEndClamped, unavailable };

    struct PendingTarget
    {
        QString nodeId;
        std::optional<DocumentTextRange> textRange;
        std::optional<DocumentPosition> position;
        std::optional<double> targetViewportInset;

        bool isNodeTarget() const { return !textRange && !position; }
    };

    MkDocumentScrollController(std::shared_ptr<MkDocumentRootNode> documentRoot,
                               double initialScrollOffset,
                               MkDocumentScrollCollaborators collaborators,
                               const MkTimerFactory &timers);
    ~MkDocumentScrollController();
    MkDocumentScrollController(const MkDocumentScrollController &) = delete;
    MkDocumentScrollController &operator=(const MkDocumentScrollController &) = delete;

    MkScrollPosition &scrollController() { return m_scrollPosition; }
    MkScrollViewportKey &scrollViewportKey() { return m_viewportKey; }
    // The position once a scroll view has given it its extents; null before.
    MkScrollPosition *attachedScrollPosition();

    void scrollToNode(const QString &nodeId);
    bool scrollToTextRange(const MkTextNode &textNode, const DocumentTextRange &range,
                           std::optional<double> targetViewportInset);
    bool scrollToDocumentPosition(const DocumentPosition &position, double targetViewportInset);
    void realignProgrammaticScrollTarget();
    void cancelProgrammaticScrollTarget();
    bool hasActiveLayoutAlignedBlockTarget() const;
    const std::optional<PendingTarget> &pendingTarget() const { return m_pendingTarget; }
    qint64 targetGeneration() const { return m_targetGeneration; }

    MkCaretRevealResult resolveCaretReveal();
    // Reveals a global rectangle with 16 px above and 24 px below it; false only while the
    // geometry is missing.
    bool scrollGlobalRectIntoView(const QRectF &rect, bool animate = true);

    void dispose();

private:
    // Tests read what a seek reported.
    friend class MkDocumentScrollControllerTestAccess;

    void beginTarget(PendingTarget target);
    void scheduleResolutionPass(qint64 generation, int attemptsLeft, bool mustScrollPrecisely);
    void runResolutionPass(qint64 generation, int attemptsLeft, bool mustScrollPrecisely);
    void startReleaseAfterScroll(qint64 generation);
    SeekResult seekToEstimatedScrollOffset(const MkNode &node);
    bool isClampedToDocumentEnd(const MkNode &node, double desired, double clamped);
    bool scrollTargetNow(PendingTarget &target);
    bool targetHasBounds(const PendingTarget &target);
    std::optional<QRectF> targetNodeBounds(const QString &id);
    std::optional<QRectF> textRangeBounds(const PendingTarget &target);
    MkCaretRevealResult resolveGlobalRectReveal(const QRectF &rect, bool animate);
    void moveTo(double offset, bool animate);
    MkNode::Ptr nodeById(const QString &id) const;
    bool disposed() const;

    std::shared_ptr<MkDocumentRootNode> m_documentRoot;
    MkDocumentScrollCollaborators m_collaborators;
    MkScrollPosition m_scrollPosition;
    MkScrollViewportKey m_viewportKey;
    qint64 m_targetGeneration = 0;
    std::optional<PendingTarget> m_pendingTarget;
    std::unique_ptr<MkSingleShotTimer> m_releaseTimer;
    qint64 m_releaseGeneration = 0;
    QString m_releaseNodeId;
    // Post-frame passes are bound to it, so none runs once the controller is gone.
    QObject m_liveness;
};
