/*
 * Replaces many search matches by first grouping them by text node and then editing one node at a
 * time. All matches are resolved during the grouping, so an unresolved one throws before any text
 * has changed. Within a node the ranges run from back to front, and the caret is set once, after
 * the last group.
 */
#include "editor/mk_editor/view_model/commands/search/mk_replace_all_search_matches_command.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/search/mk_text_range_replacement.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "foundation/mk_exceptions.h"

#include <QHash>

#include <algorithm>

ReplaceAllSearchMatchesCommand::ReplaceAllSearchMatchesCommand(QList<MkSearchMatch> matches,
                                                               QString replacement)
    : m_matches(std::move(matches)), m_replacement(std::move(replacement))
{
}

void ReplaceAllSearchMatchesCommand::execute(MkDocumentView &view) const
{
    if (m_matches.isEmpty()) {
        return;
    }
    struct NodeRanges
    {
        std::shared_ptr<MkTextNode> node;
        QList<DocumentTextRange> ranges;
    };
    QList<NodeRanges> groups;
    QHash<QString, qsizetype> groupIndexById;
    for (const MkSearchMatch &match : m_matches) {
        const std::shared_ptr<MkTextNode> node = match.resolveNode();
        if (!node) {
            const QString id = match.topBlock() ? match.topBlock()->id() : QString();
            throw MkStateException(QStringLiteral("Search target in top block \"") + id
                                   + QStringLiteral("\" is not materialized."));
        }
        const auto found = groupIndexById.constFind(node->id());
        if (found == groupIndexById.constEnd()) {
            // Stores the position in `groups` rather than a pointer, since a later append may move
            // the elements.
            groupIndexById.insert(node->id(), groups.size());
            groups.append({node, {match.range()}});
        } else {
            groups[*found].ranges.append(match.range());
        }
    }

    const MkEditCodec &codec = *view.document().editCodec();
    std::shared_ptr<MkTextNode> caretNode;
    qsizetype caretOffset = 0;
    for (NodeRanges &group : groups) {
        // Highest start first, so each replacement leaves the ranges still to come in place.
        std::stable_sort(group.ranges.begin(), group.ranges.end(),
                         [](const DocumentTextRange &first, const DocumentTextRange &second) {
                             // With matches 0..3 and 4..7 and a five-character replacement, doing
                             // 0..3 first would shift the second match to 6..9; doing 4..7 first
                             // leaves 0..3 valid.
                             return first.contentStart() > second.contentStart();
                         });
        bool replacedAny = false;
        for (const DocumentTextRange &range : group.ranges) {
            if (const std::optional<qsizetype> caret =
                    replaceClampedTextRange(*group.node, range, m_replacement, codec)) {
                replacedAny = true;
                // The last write wins, so the caret ends after the frontmost replaced match of the
                // last group that changed. No later replacement lies before it in that node, so
                // the offset stays right.
                caretNode = group.node;
                caretOffset = *caret;
            }
        }
        // Runs once per code body, after all its ranges, so the fields are taken from the finished
        // text.
        if (replacedAny && group.node->nodeKind() == MkNodeKind::CodeBody) {
            syncCodeBlockFieldsForBody(*group.node);
        }
    }
    if (caretNode) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            DocumentPosition(caretNode, TextNodePosition(caretOffset)));
    }
}
