#pragma once

#include <QString>

#include <optional>

// What stays in place on screen while heights above it change.
enum class MkViewportAnchorKind {
    // What the user scrolled to stays in place.
    userViewport,
    // A block that the program scrolled to stays at an inset from the viewport's top.
    programmaticBlock,
    // The end of the document stays at the bottom of the viewport.
    documentEnd,
};

// Keeps one anchor fixed on screen while estimated block heights are replaced by measured ones.
// During each layout of the document's scroll content the anchor segment opens a collection,
// the section layouts report the height changes of the blocks they measure, and the segment
// closes it and issues the sum of the changes above the anchor as one scroll-offset correction
// when it reaches half a pixel. It also keeps the bottom of the user's viewport reachable while
// the document's extent shrinks for a while (a reachability lease). One per document view;
// interface thread only.
class MkViewportAnchorCorrectionController
{
public:
    // Changes smaller than this count as none.
    static constexpr double kThreshold = 0.5;

    bool isActive() const { return m_kind.has_value(); }
    const std::optional<MkViewportAnchorKind> &kind() const { return m_kind; }
    const std::optional<QString> &anchorNodeId() const { return m_anchorNodeId; }
    const std::optional<double> &programmaticTargetCoordinate() const
    {
        return m_programmaticTargetCoordinate;
    }
    const std::optional<double> &targetViewportInset() const { return m_targetViewportInset; }
    double collectedCorrection() const { return m_collectedCorrection; }
    double queuedCorrection() const { return m_queuedCorrection; }
    const std::optional<double> &anchorCoordinate() const { return m_anchorCoordinate; }
    bool isCollecting() const { return m_collecting; }
    bool correctionIssued() const { return m_correctionIssued; }
    double transitionShift() const { return m_transitionShift; }
    // The bottom edge (scroll offset plus viewport extent) that must stay reachable.
    std::optional<double> reachabilityLeaseExtent() const;
    const std::optional<double> &transitionOffset() const { return m_transitionOffset; }

    // ---- anchors ----
    void setUserViewportAnchor();
    void setProgrammaticBlockAnchor(const QString &blockId, double targetCoordinate,
                                    std::optional<double> targetViewportInset);
    void setProgrammaticDocumentEndAnchor();
    void clearProgrammaticAnchor();
    void clear();
    // The user's viewport becomes the anchor; the reach a programmatic target needed stays.
    void transferProgrammaticToUserViewport(double scrollOffset, double viewportExtent);
    void beginUserViewportExtentTransition(double scrollOffset, double viewportExtent);
    void endUserViewportExtentTransition() { m_transitionOffset.reset(); }
    void preserveUserViewportReachability(double scrollOffset, double viewportExtent);
    // After every scroll change: true when the change is the issued correction's own.
    bool consumePendingInternalScrollUpdate(std::optional<double> scrollOffset,
                                            std::optional<double> viewportExtent);
    void queueViewpointCorrection(double delta);

    // ---- the layout protocol of the anchor segment and the section layouts ----
    void beginLayoutCorrectionCollection(double scrollOffset);
    // One measured block whose height changed by `delta`; its edges are those before the change.
    void recordGeometryDelta(double delta, double previousBottom, double previousTop);
    // Answers the correction collected and closes the collection.
    double endLayoutCorrectionCollection(double documentExtentDelta = 0,
                                         std::optional<double> programmaticTargetCoordinate =
                                             std::nullopt);
    void deferLayoutCorrection(double correction);
    void markLayoutCorrectionIssued(double correction);
    double resolveReachableScrollExtent(std::optional<double> targetCoordinate, double scrollExtent,
                                        double viewportExtent) const;

private:
    // Replaced, never changed.
    struct ReachabilityLease
    {
        double extent = 0;
    };

    // Takes `kind` without a programmatic block; with `dropReach` also without lease or
    // transition, and with the layout state reset.
    void becomeAnchor(std::optional<MkViewportAnchorKind> kind, bool dropReach);
    void resetLayoutState();
    void retainReachabilityLease(double scrollOffset, double viewportExtent);
    void consumeReachability(std::optional<double> scrollOffset,
                             std::optional<double> viewportExtent);

    std::optional<MkViewportAnchorKind> m_kind;
    std::optional<QString> m_anchorNodeId;
    std::optional<double> m_programmaticTargetCoordinate;
    std::optional<double> m_targetViewportInset;
    double m_collectedCorrection = 0;
    double m_queuedCorrection = 0;
    std::optional<double> m_anchorCoordinate;
    std::optional<double> m_collectionScrollOffset;
    bool m_targetRealigned = false;
    bool m_collecting = false;
    bool m_correctionIssued = false;
    double m_transitionShift = 0;
    std::optional<ReachabilityLease> m_reachabilityLease;
    std::optional<double> m_transitionOffset;
};
