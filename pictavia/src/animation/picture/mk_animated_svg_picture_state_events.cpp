/*
 * Turns pointer positions and focus changes into named events on elements. A position is
 * hit-tested once, the hit gives a path of ids from the outermost element to the target, and the
 * dispatchers walk that path. triggerTimelineEvent is the common last step, which feeds the
 * timeline and then the sink. The pseudo-class state of the document is updated between events, so
 * the order of those updates decides what a handler sees. Handlers may replace the document, so it
 * is checked again after they have run.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"

// The DOM-style event flow: taps become "click" through capture, target and bubble phases,
// focus moves to focusable elements, and hover follows the pointer. Only the capture-target-
// bubble flow reaches script listeners and inline handlers; the rest goes to the timeline.

namespace {

// Compares by href alone: two absent links are equal, and a link never equals an absent one.
bool eventLinksEqual(const std::optional<SvgLinkInfo> &first, const std::optional<SvgLinkInfo> &second)
{
    const std::optional<QString> firstHref = first ? std::optional<QString>(first->href) : std::nullopt;
    const std::optional<QString> secondHref = second ? std::optional<QString>(second->href) : std::nullopt;
    return firstHref == secondHref;
}

} // namespace

void AnimatedSvgPictureState::setTimelineEventSink(TimelineEventSink sink)
{
    m_timelineEventSink = std::move(sink);
    // Whether the picture takes input may have changed with it.
    markNeedsRepaint();
}

// An empty elementId stands for the picture as a whole. The sink is told even when there is no
// timeline.
void AnimatedSvgPictureState::triggerTimelineEvent(const std::optional<QString> &elementId, const QString &name)
{
    if (m_timeline) {
        // The controller's next tick paints what the event began.
        m_timeline->triggerEvent(elementId, name);
    }
    if (m_timelineEventSink) {
        m_timelineEventSink(elementId, name);
    }
}

QStringList AnimatedSvgPictureState::eventPathForHit(const EventHitTestResult &hit)
{
    // Inside a use instance the use element stands for its whole instance: the path ends there,
    // so it takes the target phase once and the inner elements take nothing.
    if (hit.useElementId) {
        // With the path [s, g, u, r] and the use element u, the result is [s, g, u]. An id that is
        // not on the path leaves the path whole.
        const qsizetype at = hit.composedPath.indexOf(*hit.useElementId);
        if (at >= 0) {
            return hit.composedPath.first(at + 1);
        }
    }
    return hit.composedPath;
}

// Target and bubble phases only, for the timeline and the sink: the path [a, b, c] with target c
// gives c, b, a and then the event without an element. Registered handlers and inline attributes
// are not called from here.
void AnimatedSvgPictureState::dispatchEventWithBubbling(const QStringList &path, const QString &name,
                                                        const std::optional<QString> &target)
{
    if (!hasTimeline()) {
        return;
    }
    if (target) {
        triggerTimelineEvent(target, name);
    }
    // The last entry is the target's own id.
    for (qsizetype index = path.size() - 2; index >= 0; --index) {
        triggerTimelineEvent(path.at(index), name);
    }
    triggerTimelineEvent(std::nullopt, name);
}

// For "click" on the path [a, b, c] with target c the order is a and b with "click_capture", c
// with "click", then b and a with "click". The closing event without an element goes out even when
// the path is empty and there is no target, so a tap on bare background is still reported.
void AnimatedSvgPictureState::dispatchEventWithW3CFlow(const QStringList &path, const QString &name,
                                                       const std::optional<QString> &target)
{
    const EventDispatchContext context;
    const QString capture = name + QStringLiteral("_capture");
    for (qsizetype index = 0; index + 1 < path.size(); ++index) {
        triggerEventWithContext(path.at(index), capture, context);
    }
    if (target) {
        triggerEventWithContext(*target, name, context);
    }
    // The index is signed: an empty path starts at -2 and a single entry at -1, and the loop does
    // not run.
    for (qsizetype index = path.size() - 2; index >= 0; --index) {
        triggerEventWithContext(path.at(index), name, context);
    }
    triggerTimelineEvent(std::nullopt, name);
}

void AnimatedSvgPictureState::triggerEventWithContext(const QString &elementId, const QString &name,
                                                      const EventDispatchContext &context)
{
    // A copy: a handler may register another, which waits for the next dispatch.
    const QList<SvgEventHandlerRegistry::Handler> handlers = m_eventHandlers.handlers(elementId, name);
    for (const SvgEventHandlerRegistry::Handler &handler : handlers) {
        handler(context);
    }
    // A handler may have replaced the source, which takes the bridge and the document with it.
    const std::shared_ptr<SvgDocument> document = m_document;
    if (m_jsBridge && document && document->root()) {
        if (const std::shared_ptr<SvgNode> node = document->root()->findById(elementId)) {
            // The phase is part of the name, so the capture step looks for "onclick_capture" and
            // an ordinary "onclick" runs only in the target and bubble phases.
            const std::optional<QString> text = node->getRawAttributeValue(QStringLiteral("on") + name);
            if (text && !text->isEmpty()) {
                m_jsBridge->dispatchInlineHandler(elementId, *text);
            }
        }
    }
    triggerTimelineEvent(elementId, name);
}

void AnimatedSvgPictureState::handleTapDown(QPointF position)
{
    // The hit is taken before the focus change, whose handlers may alter the tree; the click still
    // follows the path that was under the pointer at the press.
    const EventHitTestResult hit = hitTestWithEventModel(position);
    const std::optional<QString> id = hit.retargetedId();
    if (id && m_document) {
        m_document->pseudoClassState().setActive(*id);
        handleFocusChange(*id);
    }
    // The click is sent on the press; handleTapUp only clears the active state.
    dispatchEventWithW3CFlow(id ? eventPathForHit(hit) : QStringList(), QStringLiteral("click"), id);
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handleTapUp()
{
    if (m_document) {
        m_document->pseudoClassState().clearActive();
    }
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handleFocusChange(const QString &elementId)
{
    if (!m_document || !m_document->root()) {
        return;
    }
    const std::optional<QString> current = m_document->pseudoClassState().focusedId;
    if (current == elementId) {
        return;
    }
    const std::shared_ptr<SvgNode> node = m_document->root()->findById(elementId);
    // An element that cannot take focus leaves the present focus where it is, with no events.
    if (!node || !isFocusableElement(*node)) {
        return;
    }
    if (current) {
        triggerFocusOut(*current);
    }
    // The focus-out handlers may have replaced the source.
    if (!m_document) {
        return;
    }
    // Recorded after the old element's focus-out events and before the new one's focus-in events,
    // so handlers of each see their own element as focused.
    m_document->pseudoClassState().setFocus(elementId);
    triggerFocusIn(elementId);
}

void AnimatedSvgPictureState::triggerFocusIn(const QString &elementId)
{
    const QStringList path = buildComposedPathForElement(elementId);
    // "focus" goes straight to the timeline and the sink, whereas "focusin" takes the full flow
    // along the path. "blur" and "focusout" are split the same way.
    triggerTimelineEvent(elementId, QStringLiteral("focus"));
    dispatchEventWithW3CFlow(path, QStringLiteral("focusin"), elementId);
    markNeedsRepaint();
}

void AnimatedSvgPictureState::triggerFocusOut(const QString &elementId)
{
    const QStringList path = buildComposedPathForElement(elementId);
    triggerTimelineEvent(elementId, QStringLiteral("blur"));
    dispatchEventWithW3CFlow(path, QStringLiteral("focusout"), elementId);
    markNeedsRepaint();
}

QStringList AnimatedSvgPictureState::buildComposedPathForElement(const QString &elementId) const
{
    const std::shared_ptr<SvgNode> node =
        m_document && m_document->root() ? m_document->root()->findById(elementId) : nullptr;
    if (!node) {
        // An element that is not in the document still gets its target phase, with no ancestors
        // around it.
        return {elementId};
    }
    QStringList path;
    for (const SvgNode *current = node.get(); current; current = current->parent()) {
        // Elements without an id are left out and so take no phase: s, an unnamed group and r give
        // [s, r].
        if (current->id() && !current->id()->isEmpty()) {
            path.prepend(*current->id());
        }
    }
    return path;
}

void AnimatedSvgPictureState::updateHoveredElement(QPointF position)
{
    const EventHitTestResult hit = hitTestWithEventModel(position);
    const std::optional<QString> hovered = hit.retargetedId();
    // The link counts too: when its href changes under the same element, that element is left and
    // entered again.
    if (hovered == m_hoveredElementId && eventLinksEqual(hit.link, m_hoveredLink)) {
        return;
    }
    if (m_hoveredElementId) {
        leaveHoveredElement();
    }
    if (hovered) {
        triggerTimelineEvent(hovered, QStringLiteral("mouseenter"));
        triggerTimelineEvent(hovered, QStringLiteral("mouseover"));
        if (m_document) {
            m_document->pseudoClassState().hoveredIds.insert(*hovered);
        }
    }
    m_hoveredElementId = hovered;
    m_hoveredLink = hit.link;
    markNeedsRepaint();
}

// Needs m_hoveredElementId to be set. The field is left as it is, so the caller must reset or
// overwrite it afterwards.
void AnimatedSvgPictureState::leaveHoveredElement()
{
    const QString left = *m_hoveredElementId;
    triggerTimelineEvent(left, QStringLiteral("mouseout"));
    triggerTimelineEvent(left, QStringLiteral("mouseleave"));
    if (m_document) {
        m_document->pseudoClassState().hoveredIds.remove(left);
    }
}

void AnimatedSvgPictureState::handleMouseEnter(QPointF position)
{
    triggerTimelineEvent(std::nullopt, QStringLiteral("mouseover"));
    updateHoveredElement(position);
}

void AnimatedSvgPictureState::handleMouseExit()
{
    if (m_hoveredElementId) {
        leaveHoveredElement();
        m_hoveredElementId.reset();
    }
    m_hoveredLink.reset();
    triggerTimelineEvent(std::nullopt, QStringLiteral("mouseout"));
    // A press carried out of the picture must not stay active.
    if (m_document) {
        m_document->pseudoClassState().clearActive();
    }
    markNeedsRepaint();
}
