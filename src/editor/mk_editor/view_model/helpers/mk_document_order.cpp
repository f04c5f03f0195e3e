/*
 * Orders nodes by following their id paths down from the root until they part, then comparing the
 * places of the two differing children under the last shared ancestor. The overloads for nodes and
 * positions hand their paths to the path version, and positions on one node are ordered by offset.
 * The post-order walk stands apart from this and keeps its own stack of frames.
 */
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"

namespace {

// Reduces a difference to -1, 0 or 1, as a qsizetype may not fit into the int that is returned.
int sign(qsizetype value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// When an id occurs more than once among the children, the last occurrence counts.
qsizetype lastIndexOfChild(const MkNode &parent, const QString &childId)
{
    for (qsizetype index = parent.childCount() - 1; index >= 0; --index) {
        if (parent.childAt(index)->id() == childId) {
            return index;
        }
    }
    return -1;
}

} // namespace

int compareNodeOrder(const QList<QString> &firstPath, const QList<QString> &secondPath,
                     const MkNodeLookup &lookup)
{
    if (firstPath.isEmpty() || secondPath.isEmpty()) {
        return 0;
    }
    if (firstPath.constFirst() == secondPath.constFirst()) {
        return 0;
    }
    // Paths run from the node up to the root; walk them from the root down.
    const qsizetype firstLength = firstPath.size();
    const qsizetype secondLength = secondPath.size();
    qsizetype depth = 0;
    while (depth < firstLength && depth < secondLength
           && firstPath.at(firstLength - 1 - depth) == secondPath.at(secondLength - 1 - depth)) {
        ++depth;
    }
    if (depth == firstLength || depth == secondLength) {
        // One is an ancestor of the other, which comes first.
        return sign(firstLength - secondLength);
    }
    // Not even the root entries match, so there is no shared ancestor to look up.
    if (depth == 0) {
        return 0;
    }
    // Entry firstLength - depth is the last one shared, and the entry before it is where the paths
    // part. For [c, a, r] and [d, b, r] depth is 1: the ancestor is at(2), r, and the children
    // compared are a and b at index 1.
    const MkNode *ancestor = lookup(firstPath.at(firstLength - depth));
    if (!ancestor) {
        return 0;
    }
    const qsizetype firstIndex = lastIndexOfChild(*ancestor, firstPath.at(firstLength - 1 - depth));
    const qsizetype secondIndex =
        lastIndexOfChild(*ancestor, secondPath.at(secondLength - 1 - depth));
    if (firstIndex < 0 || secondIndex < 0) {
        return 0;
    }
    return sign(firstIndex - secondIndex);
}

int compareNodeOrder(const MkNode &first, const MkNode &second, const MkNodeLookup &lookup)
{
    if (first.id() == second.id()) {
        return 0;
    }
    return compareNodeOrder(nodeIdPathOf(first), nodeIdPathOf(second), lookup);
}

int compareDocumentPosition(const DocumentPosition &first, const DocumentPosition &second,
                            const MkNodeLookup &lookup)
{
    // Equal ids skip the path comparison, so the offsets decide even if the two positions recorded
    // different paths.
    const int byNode = first.node()->id() == second.node()->id()
        ? 0
        : compareNodeOrder(first.nodePath(), second.nodePath(), lookup);
    return byNode != 0 ? byNode : sign(first.offset() - second.offset());
}

QList<MkNode *> mkPostOrderOf(MkNode &node)
{
    QList<MkNode *> order;
    struct Frame
    {
        MkNode *node;
        qsizetype nextChild;
    };
    QList<Frame> stack{{&node, 0}};
    while (!stack.isEmpty()) {
        Frame &top = stack.last();
        if (top.nextChild < top.node->childCount()) {
            // nextChild advances before the append, which may reallocate the stack and leave `top`
            // dangling; the loop therefore starts over and fetches it anew.
            MkNode *child = top.node->childAt(top.nextChild++).get();
            stack.append({child, 0});
            continue;
        }
        // Reached only when every child has been walked, which puts the node after all its
        // descendants.
        order.append(top.node);
        stack.removeLast();
    }
    return order;
}
