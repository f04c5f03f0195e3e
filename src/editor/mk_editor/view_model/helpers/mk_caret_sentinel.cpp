/*
 * Finds the caret sentinel in parsed nodes, deletes it and turns the spot where it stood into a
 * document position. Both list functions search through removeCaretSentinelFromNode(), which asks
 * removeSentinelAt() about each node of a subtree in turn. The removal edits just the node that
 * held the sentinel, so the text its ancestors derive from it is out of date until
 * refreshStructuredText() has run; both list functions run it on every node, even when no sentinel
 * was found.
 */
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

// "[" before the label, "](" or "][" after it.
constexpr qsizetype kLabelDelimiterLength = 3;
// The "$" before a formula's TeX.
constexpr qsizetype kMathOpeningLength = 1;

// Drops the single character at `index`, which the caller has already found; later sentinels in
// the text stay.
QString withoutFirstSentinel(const QString &text, qsizetype index)
{
    QString result = text;
    result.remove(index, 1);
    return result;
}


// A link's destination or identifier is looked at before the general text case, which for a link
// covers only the label. Each branch without a hit falls through to the next one.
std::optional<DocumentPosition> removeSentinelAt(MkNode &node)
{
    if (auto *link = dynamic_cast<MkInlineLinkNode *>(&node)) {
        if (const qsizetype index = link->url().indexOf(kMkCaretSentinel); index >= 0) {
            const qsizetype labelLength = link->textSource().markdown().size();
            link->setUrl(withoutFirstSentinel(link->url(), index));
            // The offset counts from the link's opening bracket. With the label "site" and the
            // sentinel at index 2 of the destination it is 4 + 3 + 2 = 9, just after "[site](ab".
            // The label's length comes from its Markdown, so markup inside it is counted.
            return DocumentPosition::inlineMarkdown(node.shared_from_this(),
                                                    labelLength + kLabelDelimiterLength + index);
        }
    }
    if (auto *reference = dynamic_cast<MkInlineReferenceLinkNode *>(&node)) {
        const QString &identifier = reference->referenceIdentifier();
        if (const qsizetype index = identifier.indexOf(kMkCaretSentinel); index >= 0) {
            const qsizetype labelLength = reference->textSource().markdown().size();
            reference->setReferenceIdentifier(withoutFirstSentinel(identifier, index));
            // The same sum holds here, since "][" is as long as "](".
            return DocumentPosition::inlineMarkdown(node.shared_from_this(),
                                                    labelLength + kLabelDelimiterLength + index);
        }
    }
    if (auto *math = dynamic_cast<MkInlineMathNode *>(&node)) {
        // Text pasted between a formula's dollars reads back as part of its TeX.
        if (const qsizetype index = math->tex().indexOf(kMkCaretSentinel); index >= 0) {
            math->setTex(withoutFirstSentinel(math->tex(), index));
            // An index of 3 in the TeX gives offset 4, just after "$x^2".
            return DocumentPosition::inlineMarkdown(node.shared_from_this(), kMathOpeningLength + index);
        }
    }
    if (auto *textNode = dynamic_cast<MkTextNode *>(&node)) {
        // A link that shows its raw Markdown reports its offset in that Markdown, but its stored
        // text is the label, which holds the same first sentinel.
        const qsizetype index = textNode->text().indexOf(kMkCaretSentinel);
        const qsizetype storedIndex = textNode->storedText().indexOf(kMkCaretSentinel);
        // The position comes from the shown text and the removal works on the stored text, so both
        // searches must succeed; otherwise the node is left unchanged.
        if (index >= 0 && storedIndex >= 0) {
            textNode->setText(withoutFirstSentinel(textNode->storedText(), storedIndex));
            return DocumentPosition(node.shared_from_this(), TextNodePosition(index));
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<DocumentPosition> removeCaretSentinelAndRefresh(const QList<MkNode::Ptr> &nodes)
{
    std::optional<DocumentPosition> found;
    for (const auto &node : nodes) {
        // Once a position is found, later nodes are only refreshed, and a sentinel in them stays.
        if (!found) {
            found = removeCaretSentinelFromNode(*node);
        }
        refreshStructuredText(*node);
    }
    return found;
}

std::optional<DocumentPosition> removeOnlyCaretSentinelAndRefresh(const QList<MkNode::Ptr> &nodes)
{
    std::optional<DocumentPosition> found;
    for (qsizetype index = nodes.size() - 1; index >= 0 && !found; --index) {
        found = removeCaretSentinelFromNode(*nodes.at(index));
    }
    // Refreshing has its own loop because the search above stops at the first hit, while all nodes
    // still need their text rebuilt.
    for (const auto &node : nodes) {
        refreshStructuredText(*node);
    }
    return found;
}

std::optional<DocumentPosition> removeCaretSentinelFromNode(MkNode &node)
{
    for (MkNode *each : mkPostOrderOf(node)) {
        if (auto position = removeSentinelAt(*each)) {
            return position;
        }
    }
    return std::nullopt;
}

void refreshStructuredText(MkNode &node)
{
    for (MkNode *each : mkPostOrderOf(node)) {
        // A node without children has nothing to rebuild its text from, so it keeps what it has.
        if (!each->hasChildren()) {
            continue;
        }
        if (auto *richText = dynamic_cast<MkRichTextNode *>(each)) {
            refreshRichTextText(*richText);
        } else if (auto *codeBlock = dynamic_cast<MkCodeBlockNode *>(each)) {
            codeBlock->syncFieldsFromChildren();
        }
    }
}
