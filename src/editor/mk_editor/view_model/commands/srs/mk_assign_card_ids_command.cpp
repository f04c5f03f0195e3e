/*
 * Writes card ids into a note by walking its top blocks in order while counting the Markdown lines
 * that each one covers. Ids whose line falls inside a block are first tried on the exported text,
 * and only a line that would change leads to an edit of the paragraph or list item behind it. The
 * caret is captured as a block id and Markdown offset before the first edit, carried over the
 * changed line by comparing old and new text, and set once at the end.
 */
#include "editor/mk_editor/view_model/commands/srs/mk_assign_card_ids_command.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"
#include "srs/cards/mk_card_parser.h"

#include <algorithm>

AssignCardIdsCommand::AssignCardIdsCommand(QMap<qsizetype, QString> idsByLine)
    : m_idsByLine(std::move(idsByLine))
{
}

std::optional<AssignCardIdsCommand::CaretSnapshot>
AssignCardIdsCommand::CaretSnapshot::capture(const MkDocumentView &view)
{
    const MkDocumentRootNodeViewModel &root = view.documentViewModel().rootNodeViewModel();
    const std::optional<DocumentPosition> &caret = root.caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    // A caret outside rich text gives no snapshot; the ids are still written, but the caret is not
    // set again.
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(caret->node());
    if (!block) {
        return std::nullopt;
    }
    return CaretSnapshot{block->id(), markdownOffsetForPosition(root, *block, *caret, caret->offset()),
                         caret->affinity()};
}

qsizetype AssignCardIdsCommand::commonPrefixLength(const QString &a, const QString &b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype length = 0;
    while (length < limit && a.at(length) == b.at(length)) {
        ++length;
    }
    return length;
}

qsizetype AssignCardIdsCommand::commonSuffixLength(const QString &a, const QString &b,
                                                   qsizetype prefix)
{
    // The suffix never reaches into the common prefix of either text.
    const qsizetype limit = std::min(a.size(), b.size()) - prefix;
    // For "aa" and "aaa" the prefix is 2, so the limit is 0 and no character is counted twice.
    qsizetype length = 0;
    while (length < limit && a.at(a.size() - 1 - length) == b.at(b.size() - 1 - length)) {
        ++length;
    }
    return length;
}

qsizetype AssignCardIdsCommand::offsetAfterReplacement(const QString &newLine,
                                                       const QString &oldLine,
                                                       qsizetype caretOffset)
{
    // From "ab12cd" to "ab345cd" both prefix and suffix are 2: a caret at 2 stays, one at 3 goes
    // to 7 - 2 = 5, and one at 5 shifts by one to 6.
    const qsizetype prefix = commonPrefixLength(oldLine, newLine);
    const qsizetype suffix = commonSuffixLength(oldLine, newLine, prefix);
    qsizetype offset = caretOffset;
    if (caretOffset <= prefix) {
        offset = caretOffset;
    } else if (caretOffset < oldLine.size() - suffix) {
        offset = newLine.size() - suffix;
    } else {
        offset = caretOffset + (newLine.size() - oldLine.size());
    }
    return std::clamp<qsizetype>(offset, 0, newLine.size());
}

std::optional<DocumentPosition>
AssignCardIdsCommand::assignIdInRichTextNode(MkDocumentView &view, MkRichTextNode &block,
                                             const QString &id,
                                             const std::optional<CaretSnapshot> &snapshot)
{
    const QString line = richTextBlockMarkdown(block);
    const QString newLine = CardParser::replaceCardIdInLine(line, id);
    if (newLine == line) {
        return std::nullopt;
    }
    const std::shared_ptr<const MkEditCodec> codec = view.document().editCodec();
    // The line includes the block's own prefix, such as a list marker, while the children are
    // built from the inline part alone.
    replaceRichTextChildrenFromMarkdown(block, block.inlineMarkdown(newLine), *codec);
    // The children have been replaced, so the index is rebuilt before a position in the block is
    // resolved below.
    view.richTextSyntaxIndexes().rebuild(block);
    // Only the block that held the caret returns a position; an edit elsewhere leaves the caret
    // alone.
    if (!snapshot || snapshot->blockId != block.id()) {
        return std::nullopt;
    }
    const qsizetype offset = offsetAfterReplacement(newLine, line, snapshot->markdownOffset);
    // The offset counts Markdown characters of the whole block, so it is marked as such and then
    // resolved to a position in the new children.
    const DocumentPosition position(block.shared_from_this(), TextNodePosition(offset),
                                    snapshot->affinity, OffsetSpace::markdown);
    return richTextViewModelForNode(view.documentViewModel().rootNodeViewModel(), block)
        ->resolveRichTextPosition(position);
}

std::optional<DocumentPosition>
AssignCardIdsCommand::assignIdInTopBlock(MkDocumentView &view, MkNode &block,
                                         qsizetype relativeLine, const QString &id,
                                         const std::optional<CaretSnapshot> &snapshot)
{
    if (dynamic_cast<MkParagraphNode *>(&block)) {
        // A paragraph takes an id on its first line only.
        if (relativeLine != 0) {
            return std::nullopt;
        }
        // The block may still be lazy; its content must exist before it is read as Markdown and
        // replaced.
        view.document().ensureNodeMaterialized(block);
        return assignIdInRichTextNode(view, static_cast<MkParagraphNode &>(block), id, snapshot);
    }
    if (dynamic_cast<MkListNode *>(&block)) {
        view.document().ensureNodeMaterialized(block);
        // One line per item: nested levels are items of the same list.
        QList<MkListItemNode *> items;
        for (const MkNode::Ptr &child : block.children()) {
            if (auto *item = dynamic_cast<MkListItemNode *>(child.get())) {
                items.append(item);
            }
        }
        // The relative line serves as the item index, so a line past the last item has no target.
        if (relativeLine < 0 || relativeLine >= items.size()) {
            return std::nullopt;
        }
        return assignIdInRichTextNode(view, *items.at(relativeLine), id, snapshot);
    }
    return std::nullopt;
}

void AssignCardIdsCommand::execute(MkDocumentView &view) const
{
    if (m_idsByLine.isEmpty()) {
        return;
    }
    // Must come before the loop, because an edit replaces the inline nodes that the caret may
    // point to.
    const std::optional<CaretSnapshot> snapshot = CaretSnapshot::capture(view);
    std::optional<DocumentPosition> caret;
    qsizetype startLine = 0;
    bool previousRaw = false;
    bool first = true;
    const qsizetype lastWantedLine = m_idsByLine.lastKey();
    for (MkNode::Ptr block = firstTopBlockNodeIn(*view.document().root()); block;
         block = nextTopBlockNode(*block)) {
        const bool raw = block->nodeKind() == MkNodeKind::RawMarkdown;
        if (!first && !raw && !previousRaw) {
            const std::optional<QString> separator = block->separatorBefore();
            startLine += separator ? separator->count(QLatin1Char('\n')) : 2;
        }
        // Line numbers only grow along the walk, so no wanted line can follow.
        if (startLine > lastWantedLine) {
            break;
        }
        if (raw) {
            // Text outside a scoped window holds no card to edit; only its lines are counted.
            startLine += static_cast<const MkRawMarkdownNode &>(*block).markdown().count(u'\n');
            previousRaw = true;
            first = false;
            continue;
        }
        const QString markdown = MkMarkdownDocumentCodec::exportNodesWithRawSegments({block});
        const qsizetype endLine = startLine + markdown.count(QLatin1Char('\n'));
        for (auto entry = m_idsByLine.lowerBound(startLine);
             entry != m_idsByLine.cend() && entry.key() <= endLine; ++entry) {
            // Read from the exported text first, so a block without a card there stays lazy.
            const QString lineText = markdown.section(QLatin1Char('\n'), entry.key() - startLine,
                                                      entry.key() - startLine);
            if (CardParser::replaceCardIdInLine(lineText, entry.value()) == lineText) {
                continue;
            }
            const std::optional<DocumentPosition> position =
                assignIdInTopBlock(view, *block, entry.key() - startLine, entry.value(), snapshot);
            // The first position found is kept and set after the walk, when the remaining blocks
            // have been edited too.
            if (position && !caret) {
                caret = position;
            }
        }
        startLine = endLine;
        previousRaw = raw;
        first = false;
    }
    if (caret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(*caret);
    }
}
