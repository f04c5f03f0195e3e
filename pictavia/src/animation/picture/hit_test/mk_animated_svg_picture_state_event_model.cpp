/*
 * Finds the topmost element under a pointer and reports its id, its link, the use it belongs to
 * and the ids leading to it. A query drops caches made for another animation time, maps the
 * position into document space and refills a visit budget, then walks the tree from front to back,
 * so the first hit is the answer. The node walk and the handling of use elements call each other
 * and draw on the same budget. A use lends its referenced element a new parent while that element
 * is walked.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_switch_processing.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QScopeGuard>

namespace {

} // namespace

void AnimatedSvgPictureState::countDocumentElements()
{
    // Keyed on the document's address: the counts stand until another document object is set, so
    // repeated calls cost one comparison.
    if (m_countedDocument == m_document.get()) {
        return;
    }
    m_countedDocument = m_document.get();
    m_countedElements = 0;
    m_documentHasMarkers = false;
    if (!m_document || !m_document->root()) {
        return;
    }
    QList<const SvgNode *> pending{m_document->root().get()};
    while (!pending.isEmpty()) {
        const SvgNode *current = pending.takeLast();
        ++m_countedElements;
        m_documentHasMarkers = m_documentHasMarkers || current->tag() == QLatin1String("marker");
        for (const std::shared_ptr<SvgNode> &child : current->children()) {
            pending.append(child.get());
        }
    }
}

bool AnimatedSvgPictureState::documentHasMarkers()
{
    countDocumentElements();
    return m_documentHasMarkers;
}

void AnimatedSvgPictureState::resetHitTestVisitBudget()
{
    // The element count scales the allowance to the document. A limit is needed because uses
    // multiply visits: ten levels that each use the next one twice lead to 2^10 = 1024 copies of
    // the innermost element.
    countDocumentElements();
    m_hitTestVisitsLeft = AnimatedSvgPainter::kBaseVisitBudget
                          + AnimatedSvgPainter::kVisitsPerDocumentElement * m_countedElements;
}

// Once the budget is spent, further nodes count as misses until the next reset, which cuts a long
// walk short.
bool AnimatedSvgPictureState::takeHitTestVisit()
{
    if (m_hitTestVisitsLeft <= 0) {
        return false;
    }
    --m_hitTestVisitsLeft;
    return true;
}

void AnimatedSvgPictureState::prepareHitTestCache(std::optional<double> time)
{
    // Two empty times compare equal. In an animated picture, going from 1.0 to 1.5 clears the
    // caches, and a second query at 1.5 reuses what the first one stored.
    if (m_hasAnimations && time != m_hitTestCacheTime) {
        m_hitTestPathCache.clear();
        m_hitTestTransformCache.clear();
        m_textLayouts = {};
        m_hitTestCacheTime = time;
    }
}

EventHitTestResult AnimatedSvgPictureState::hitTestWithEventModel(QPointF position)
{
    if (!m_document || !m_document->root() || !m_renderBoxSize || m_renderBoxSize->isEmpty()) {
        return {};
    }
    prepareHitTestCache(hitTestTimelineTime());
    if (m_fittedTransform) {
        // The picture was painted at its own size through the fitted box.
        position = m_fittedTransform->inverted().map(position);
    }
    const std::optional<QPointF> point = localToDocumentPoint(position, *m_renderBoxSize);
    if (!point) {
        return {};
    }
    resetHitTestVisitBudget();
    // The point stays in document space for the whole walk; the matrix, which starts as the
    // identity, is what changes from node to node.
    return hitTestNodeWithEventPath(m_document->root(), *point, QTransform(), std::nullopt, nullptr,
                                    {}, std::nullopt, {});
}

EventHitTestResult AnimatedSvgPictureState::hitTestNodeWithEventPath(
    const std::shared_ptr<SvgNode> &node, QPointF point, const QTransform &parentMatrix,
    const std::optional<SvgLinkInfo> &link, SvgNode *foreignObjectAncestor, QStringList path,
    const std::optional<UseEventContext> &useContext, const QSet<QString> &visited)
{
    if (!node || !takeHitTestVisit()) {
        return {};
    }
    SvgNode &element = *node;
    const QString &tag = element.tag();
    if (isDefinitionOnlyTag(tag)) {
        return {};
    }
    const QString mode = resolvePointerEventsMode(element);
    if (isHitTestExcluded(element, mode)) {
        return {};
    }
    if (tag == QLatin1String("foreignObject")) {
        const std::optional<QString> extensions =
            element.getRawAttributeValue(QStringLiteral("requiredExtensions"));
        if (extensions && !mkTrim(*extensions).isEmpty()) {
            return {};
        }
    }
    std::optional<SvgLinkInfo> currentLink = link;
    if (tag == QLatin1String("a")) {
        if (std::optional<SvgLinkInfo> anchor = extractAnchorInfo(element)) {
            currentLink = std::move(anchor);
        }
    }
    QTransform nodeMatrix = parentMatrix;
    applyNodeTransform(nodeMatrix, element);
    if (!isPointVisibleForNode(element, point, nodeMatrix)) {
        return {};
    }
    // Kept apart from nodeMatrix: the changes below apply to the children only, while the
    // element's own shape and a use reference are tested with nodeMatrix.
    QTransform childMatrix = nodeMatrix;
    applyForeignObjectChildTransform(childMatrix, element);
    if (tag == QLatin1String("svg") && foreignObjectAncestor) {
        applyNestedSvgTransformInForeignObject(childMatrix, element, *foreignObjectAncestor);
    }
    // Nodes without an id leave no entry: svg "a", an unnamed g and rect "b" give a, b. The path
    // is this call's own copy, so siblings do not see the addition.
    if (element.id()) {
        path.append(*element.id());
    }
    if (tag == QLatin1String("switch")) {
        // Only the active child is walked, and the switch itself is never the target.
        const std::shared_ptr<SvgNode> active = resolveActiveSwitchChild(element);
        if (!active) {
            return {};
        }
        return hitTestNodeWithEventPath(active, point, childMatrix, currentLink,
                                        foreignObjectAncestor, path, useContext, visited);
    }
    SvgNode *childForeignObject = tag == QLatin1String("foreignObject") ? &element : foreignObjectAncestor;
    const QList<std::shared_ptr<SvgNode>> &children = element.children();
    // Later siblings are painted over earlier ones, so going backwards meets the topmost first.
    for (qsizetype index = children.size() - 1; index >= 0; --index) {
        EventHitTestResult result =
            hitTestNodeWithEventPath(children.at(index), point, childMatrix, currentLink,
                                     childForeignObject, path, useContext, visited);
        if (result.isHit()) {
            return result;
        }
    }
    if (tag == QLatin1String("use")) {
        EventHitTestResult result =
            hitTestUseReferenceWithEventPath(currentLink, nodeMatrix, point, path, element, visited);
        if (result.isHit()) {
            return result;
        }
    }
    // Comes after the children so that "none" here shuts out this element alone, not descendants
    // with a mode of their own.
    if (mode == QLatin1String("none") || !isHitTestableTag(tag)) {
        return {};
    }
    // An element that got this far is not hidden wherever its mode asks for visibility.
    const bool hidden = !pointerEventsRequiresVisibility(mode) && isVisibilityHidden(element);
    if (!nodeContainsPointInMode(element, point, nodeMatrix, mode, hidden)) {
        return {};
    }
    const std::optional<QString> useElementId = useContext ? useContext->useElementId : std::nullopt;
    // An anonymous shape is transparent to pointers unless it belongs to an identified use.
    if (!element.id() && !useElementId) {
        return {};
    }
    return EventHitTestResult{element.id(), currentLink, useElementId, path};
}

EventHitTestResult AnimatedSvgPictureState::hitTestUseReferenceWithEventPath(
    const std::optional<SvgLinkInfo> &link, const QTransform &useMatrix, QPointF point,
    QStringList path, SvgNode &use, const QSet<QString> &visited)
{
    const std::optional<QString> href = extractHrefId(use);
    // The set holds the ids of the references now open, at most ten, so an id met again inside
    // itself ends the chain. Sibling uses may still share a target, since the set is copied on the
    // way down.
    if (!href || href->isEmpty() || visited.contains(*href) || visited.size() >= 10) {
        return {};
    }
    const std::shared_ptr<SvgNode> reference = m_document->root()->findById(*href);
    if (!reference || !isUseReferenceAllowedTag(reference->tag())) {
        return {};
    }
    // A use inside what it refers to would make the parent links a loop that inherited values
    // never leave.
    if (AnimatedSvgPainter::wouldCreateParentCycle(*reference, use)) {
        return {};
    }
    if (resolvePointerEventsMode(use) == QLatin1String("none")) {
        return {};
    }
    // Replaces any outer context, so inside a use that has no id, shapes without an id stay
    // transparent.
    const std::optional<UseEventContext> context = UseEventContext{use.id()};
    QTransform matrix = useMatrix;
    // Applied inside the use's own transform: a use scaled by 2 with x = 10 moves its content by
    // 20.
    matrix.translate(getNumber(use, QStringLiteral("x")).value_or(0),
                     getNumber(use, QStringLiteral("y")).value_or(0));
    // The instance inherits through the use element; the link goes back on every way out.
    SvgNode *originalParent = reference->parent();
    // Until this call returns, walking up from the reference leads to the use and its ancestors
    // instead of the place where the element is defined.
    reference->setParentLink(&use);
    const auto restoreParent = qScopeGuard([&] { reference->setParentLink(originalParent); });
    QSet<QString> chain = visited;
    chain.insert(*href);

    EventHitTestResult result;
    const QString &referenceTag = reference->tag();
    if (isUseViewportReferenceTag(referenceTag)) {
        QTransform viewportMatrix = matrix;
        // The clip is tested against matrix, the use's coordinates, and not against
        // viewportMatrix, which this call may have changed for the content.
        if (const std::optional<QRectF> clip = applyUseViewportTransform(viewportMatrix, use, *reference);
            clip && !isPointInsideTransformedRect(point, *clip, matrix)) {
            return {};
        }
        if (referenceTag == QLatin1String("symbol")) {
            // The symbol node itself is bypassed, so its own id is not added to the path and it
            // takes no visit from the budget.
            const QList<std::shared_ptr<SvgNode>> &children = reference->children();
            for (qsizetype index = children.size() - 1; index >= 0; --index) {
                result = hitTestNodeWithEventPath(children.at(index), point, viewportMatrix, link,
                                                  nullptr, path, context, chain);
                if (result.isHit()) {
                    break;
                }
            }
        } else {
            result = hitTestNodeWithEventPath(reference, point, viewportMatrix, link, nullptr, path,
                                              context, chain);
        }
    } else {
        result = hitTestNodeWithEventPath(reference, point, matrix, link, nullptr, path, context,
                                          chain);
    }
    if (!result.isHit()) {
        return {};
    }
    // The outermost use wins; one without an id clears what an inner one set.
    result.useElementId = use.id();
    return result;
}
