/*
 * Changes a text node's text and its inline children together, so that content offsets mean the
 * same in both. The plain path sets the text first and rebuilds one run from it; the rich path
 * splits, removes and inserts children and then gathers the text from them. replaceTextNodeRange
 * chooses between the two through canEditAsPlainText. Rich edits end in refreshRichTextText, which
 * also brings a parent code block up to date, unless the caller of replaceRichTextChildRange
 * postpones that step.
 */
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

#include <QSet>

#include <algorithm>

namespace {

// One UTF-16 code unit, which matches the length of 1 that childContentLength gives an atom.
constexpr QChar kObjectReplacementCharacter(0xFFFC);

// Atoms are children that take one content offset and have no text of their own to cut.
bool isAtom(const MkNode &node)
{
    return dynamic_cast<const MkInlineImageNode *>(&node)
        || dynamic_cast<const MkInlineMathNode *>(&node);
}

bool isLink(const MkNode &node)
{
    return dynamic_cast<const MkInlineLinkNode *>(&node)
        || dynamic_cast<const MkInlineReferenceLinkNode *>(&node);
}

// A run that is neither a link nor a reference link (it may carry flags).
const MkInlineTextNode *asTextRun(const MkNode &node)
{
    // The cast also accepts links, so they are ruled out separately.
    const auto *run = dynamic_cast<const MkInlineTextNode *>(&node);
    return run && !isLink(*run) ? run : nullptr;
}

bool hasFormatting(const MkInlineTextNode &run)
{
    return run.isBold() || run.isItalic() || run.isCode() || run.isStrikethrough()
        || run.isHighlight();
}

// The marker family is compared too, because a merged run takes its options from the left run
// alone and the right run's marker would be lost.
bool hasSameFormatting(const MkInlineTextNode &left, const MkInlineTextNode &right)
{
    return left.isBold() == right.isBold() && left.isItalic() == right.isItalic()
        && left.isCode() == right.isCode() && left.isStrikethrough() == right.isStrikethrough()
        && left.isHighlight() == right.isHighlight()
        && left.emphasisMarkerFamily() == right.emphasisMarkerFamily();
}

// How much of the parent's text a child stands for; the same rule as refreshRichTextText.
qsizetype childContentLength(const MkNode &child)
{
    if (const auto *run = dynamic_cast<const MkInlineTextNode *>(&child)) {
        return run->text().size();
    }
    // A child that is neither a run nor an atom takes no content offset and adds nothing to the
    // text.
    return isAtom(child) ? 1 : 0;
}

std::shared_ptr<const MkTextContent> textContentOf(const MkNode &node)
{
    return std::dynamic_pointer_cast<const MkTextContent>(node.nodeContent());
}

// New runs follow the note's kind as the existing runs show it.
std::shared_ptr<const MkTextContent> textContentForNewRuns(const MkRichTextNode &node)
{
    // The first run that carries text content decides; runs without it are passed over.
    for (const auto &child : node.children()) {
        if (dynamic_cast<const MkInlineTextNode *>(child.get())) {
            if (auto content = textContentOf(*child)) {
                return content;
            }
        }
    }
    // A node without such a run, for example one that holds only images, falls back to the
    // Markdown text content.
    return MkMdContents::instance().text();
}

// Copies the flags, marker family and content of `run`. The source is passed in separately because
// a split or merged run covers other characters than the original.
MkInlineTextNode::Options runOptions(const MkInlineTextNode &run, MkInlineTextSource source)
{
    return {.emphasisMarkerFamily = run.emphasisMarkerFamily(),
            .isBold = run.isBold(),
            .isCode = run.isCode(),
            .isHighlight = run.isHighlight(),
            .isItalic = run.isItalic(),
            .isStrikethrough = run.isStrikethrough(),
            .nodeContent = textContentOf(run),
            .textSource = std::move(source)};
}

// The two runs that replace `run` when it is cut at relative content offset `at`. A complete
// link or labelled reference link becomes two links that both keep the destination or identifier;
// one that shows its raw Markdown becomes two runs of that Markdown, so the block's source stays
// exactly what the user sees.
QList<MkNode::Ptr> splitRun(const MkInlineTextNode &run, qsizetype at)
{
    const QString text = run.text();
    const QString left = text.left(at);
    const QString right = text.mid(at);
    if (const auto *link = dynamic_cast<const MkInlineLinkNode *>(&run);
        link && link->isComplete()) {
        const MkInlineTextSource &source = link->textSource();
        return {std::make_shared<MkInlineLinkNode>(createNodeId(), left, link->url(), true,
                                                   runOptions(run, source.slice(0, at))),
                std::make_shared<MkInlineLinkNode>(createNodeId(), right, link->url(), true,
                                                   runOptions(run, source.slice(at)))};
    }
    if (const auto *reference = dynamic_cast<const MkInlineReferenceLinkNode *>(&run);
        reference && reference->hasLabelView()) {
        const MkInlineTextSource &source = reference->textSource();
        return {std::make_shared<MkInlineReferenceLinkNode>(
                    createNodeId(), left, reference->referenceIdentifier(),
                    runOptions(run, source.slice(0, at))),
                std::make_shared<MkInlineReferenceLinkNode>(
                    createNodeId(), right, reference->referenceIdentifier(),
                    runOptions(run, source.slice(at)))};
    }
    // Complete links and labelled references have returned above, so this takes the links that
    // show raw Markdown. Each half gets a plain source made from its own text and is no longer a
    // link node.
    if (isLink(run)) {
        return {std::make_shared<MkInlineTextNode>(
                    createNodeId(), left, runOptions(run, MkInlineTextSource::plain(left))),
                std::make_shared<MkInlineTextNode>(
                    createNodeId(), right, runOptions(run, MkInlineTextSource::plain(right)))};
    }
    // The source is cut at the same offset as the text, so each half keeps the source of its own
    // characters.
    const MkInlineTextSource &source = run.textSource();
    return {std::make_shared<MkInlineTextNode>(createNodeId(), left,
                                               runOptions(run, source.slice(0, at))),
            std::make_shared<MkInlineTextNode>(createNodeId(), right,
                                               runOptions(run, source.slice(at)))};
}

// Splits the run that holds the content offset strictly inside it; atoms are never split.
void splitChildAt(MkRichTextNode &node, qsizetype offset)
{
    qsizetype position = 0;
    for (qsizetype index = 0; index < node.childCount(); ++index) {
        const MkNode::Ptr &child = node.childAt(index);
        const qsizetype length = childContentLength(*child);
        // Both comparisons are strict, so an offset on the edge between two children cuts nothing
        // and no empty run arises. With runs "abc" and "def", offset 3 leaves both whole, and
        // offset 4 cuts the second into "d" and "ef".
        if (position < offset && offset < position + length) {
            const auto *run = dynamic_cast<const MkInlineTextNode *>(child.get());
            if (!run) {
                return;
            }
            // Both parts are built before the child is replaced, because `run` points into that
            // child.
            const QList<MkNode::Ptr> parts = splitRun(*run, offset - position);
            node.replaceChildAt(index, parts.at(0));
            node.insertChildAt(index + 1, parts.at(1));
            return;
        }
        position += length;
    }
}

// Image sources among new children, for the media normalisation of an edit.
QSet<QString> imageSourcesIn(const QList<MkNode::Ptr> &children)
{
    QSet<QString> sources;
    for (const auto &child : children) {
        // The whole subtree is searched, so images nested below a new child are found as well.
        child->forEachInSubtree([&sources](const MkNode &each) {
            if (const auto *image = dynamic_cast<const MkInlineImageNode *>(&each)) {
                sources.insert(image->source());
            }
        });
    }
    return sources;
}

void syncCodeBlockOf(MkNode &node)
{
    // Only a direct parent counts; for a node elsewhere this does nothing.
    if (auto *block = dynamic_cast<MkCodeBlockNode *>(node.parent())) {
        block->syncFieldsFromChildren();
    }
}

} // namespace

bool canEditAsPlainText(const MkTextNode &node)
{
    const auto *richText = dynamic_cast<const MkRichTextNode *>(&node);
    if (!richText) {
        return true;
    }
    // The plain path throws the children away for one unformatted run, so a link, an atom, a flag
    // or an escape rules it out. A rich-text node without children passes.
    return std::all_of(richText->children().cbegin(), richText->children().cend(),
                       [](const MkNode::Ptr &child) {
                           const MkInlineTextNode *run = asTextRun(*child);
                           return run && !run->hasEscapes() && !hasFormatting(*run);
                       });
}

qsizetype replaceTextNodeRange(MkTextNode &node, qsizetype start, qsizetype end,
                               const QString &text, const MkEditCodec &codec)
{
    auto *richText = dynamic_cast<MkRichTextNode *>(&node);
    if (richText && !canEditAsPlainText(node)) {
        // The start is clamped here as well because the returned offset is computed from it. This
        // clamp uses the node's text and replaceRichTextRange uses the children's lengths, which
        // agree while the two are in step.
        const qsizetype from = std::clamp<qsizetype>(start, 0, node.text().size());
        replaceRichTextRange(*richText, from, end, text);
        return from + text.size();
    }
    return replacePlainTextRange(node, start, end, text, codec);
}

qsizetype replacePlainTextRange(MkTextNode &node, qsizetype start, qsizetype end,
                                const QString &text, const MkEditCodec &codec)
{
    const QString current = node.text();
    const qsizetype from = std::clamp<qsizetype>(start, 0, current.size());
    // An end before the start is raised to the start, which turns the call into an insertion.
    // Replacing [2, 4) of "abcdef" by "X" gives "abXef" and returns 3.
    const qsizetype to = std::clamp<qsizetype>(end, from, current.size());
    node.setText(current.left(from) + text + current.mid(to));
    // Must follow setText, since the new run is made from the text read back from the node.
    syncPlainTextChildren(node, codec);
    return from + text.size();
}

qsizetype replacePlainTextRange(MkTextNode &node, qsizetype start, qsizetype end,
                                const QString &text)
{
    return replacePlainTextRange(node, start, end, text, *MkMdEditCodec::shared());
}

void syncPlainTextChildren(MkTextNode &node, const MkEditCodec &codec)
{
    if (!dynamic_cast<MkRichTextNode *>(&node)) {
        return;
    }
    const QString text = node.text();
    node.clearChildren();
    node.addChild(std::make_shared<MkInlineTextNode>(
        createNodeId(), text, MkInlineTextNode::Options{.nodeContent = codec.contents().text()}));
}

void replaceRichTextRange(MkRichTextNode &node, qsizetype start, qsizetype end,
                          const QString &text)
{
    // The range is clamped against the children rather than the node's text, because the splitting
    // and collecting below count in child lengths.
    qsizetype length = 0;
    for (const auto &child : node.children()) {
        length += childContentLength(*child);
    }
    const qsizetype from = std::clamp<qsizetype>(start, 0, length);
    const qsizetype to = std::clamp<qsizetype>(end, from, length);
    // Taken before any child is removed; afterwards the runs that show the content kind may be
    // gone.
    const auto textContent = textContentForNewRuns(node);

    // Splitting changes no content offset, so `to` stays valid after the first cut. When both ends
    // lie in one run, the second call cuts the right part: "abcdef" with range [2, 4) becomes
    // "ab", "cdef" and then "ab", "cd", "ef".
    splitChildAt(node, from);
    splitChildAt(node, to);

    qsizetype firstCollected = -1;
    qsizetype collectedCount = 0;
    // For an empty range nothing but zero-length runs is collected; the new text then goes
    // before the first child at or after the caret, not to the end of the block.
    qsizetype firstAfter = -1;
    qsizetype position = 0;
    for (qsizetype index = 0; index < node.childCount(); ++index) {
        const qsizetype spanStart = position;
        position += childContentLength(*node.childAt(index));
        // After the splits each child with text lies wholly inside or wholly outside the range, so
        // the collected children are neighbours and a first index and a count describe them. In
        // the example above only "cd" is collected. Empty runs on the edges of the range are
        // collected too.
        if (spanStart >= from && position <= to) {
            if (firstCollected < 0) {
                firstCollected = index;
            }
            ++collectedCount;
        } else if (firstAfter < 0 && spanStart >= from) {
            firstAfter = index;
        }
    }
    // The new text takes the place of the removed children, or goes before the first child after
    // the caret. With a caret at 2 between "ab" and "cdef" that is index 1; a caret after all
    // children appends.
    const qsizetype insertionIndex = firstCollected >= 0 ? firstCollected
        : firstAfter >= 0                               ? firstAfter
                                                        : node.childCount();

    // Removal runs from the last index to the first, so the indexes still to be removed do not
    // shift. When nothing was collected, the check on `firstCollected` keeps the loop from
    // running.
    for (qsizetype index = firstCollected + collectedCount - 1;
         firstCollected >= 0 && index >= firstCollected; --index) {
        node.removeChildAt(index);
    }
    // An empty text is a pure deletion and leaves no empty run between the neighbours.
    if (!text.isEmpty()) {
        node.insertChildAt(std::min(insertionIndex, node.childCount()),
                           std::make_shared<MkInlineTextNode>(
                               createNodeId(), text,
                               MkInlineTextNode::Options{.nodeContent = textContent}));
    }
    if (!node.hasChildren()) {
        node.addChild(std::make_shared<MkInlineTextNode>(
            createNodeId(), QString(), MkInlineTextNode::Options{.nodeContent = textContent}));
    }
    refreshRichTextText(node);
}

void refreshRichTextText(MkRichTextNode &node)
{
    QString text;
    for (const auto &child : node.children()) {
        // Has to count as childContentLength does, or content offsets would no longer point at the
        // right child.
        if (const auto *run = dynamic_cast<const MkInlineTextNode *>(child.get())) {
            text += run->text();
        } else if (isAtom(*child)) {
            text += kObjectReplacementCharacter;
        }
    }
    node.setText(text);
    syncCodeBlockOf(node);
}

void refreshRichTextTextAfterRunEdit(MkRichTextNode &node, const MkInlineTextNode &run,
                                     qsizetype start, qsizetype end, const QString &inserted)
{
    // Counted as refreshRichTextText writes the text: a run's text, one character per atom.
    qsizetype runOffset = -1;
    // `run` already holds the new text, so this total is the block's length after the edit, while
    // `start` and `end` refer to the run's text before it.
    qsizetype total = 0;
    for (const auto &child : node.children()) {
        if (child.get() == &run) {
            runOffset = total;
        }
        if (const auto *text = dynamic_cast<const MkInlineTextNode *>(child.get())) {
            total += text->text().size();
        } else if (isAtom(*child)) {
            ++total;
        }
    }
    QString text = node.text();
    const qsizetype removed = end - start;
    // The shortcut needs `run` to be a child, the old length to fit the node's text and the
    // inserted text to stand at `start`. With "abc" and "def", replacing [1, 2) of the second by
    // "XY" gives a total of 7, and 7 - 2 + 1 matches the old length 6. The replacement then
    // happens at 3 + 1 and yields "abcdXYf".
    if (runOffset < 0 || start < 0 || removed < 0
        || total - inserted.size() + removed != text.size()
        || QStringView(run.text()).mid(start, inserted.size()) != inserted) {
        refreshRichTextText(node);
        return;
    }
    text.replace(runOffset + start, removed, inserted);
    node.setText(text);
    syncCodeBlockOf(node);
}

void replaceRichTextChildrenFromMarkdown(MkRichTextNode &node, const QString &markdown,
                                         const MkEditCodec &codec)
{
    const QList<MkNode::Ptr> children = codec.parseInline(markdown);
    node.clearChildren();
    node.addChildren(children);
    // Runs before the text is gathered, so the text reflects the children as this step leaves
    // them. It is given only the image sources that came in with the new children.
    normalizeEmbeddedMediaNodesForEdit(node, imageSourcesIn(children));
    refreshRichTextText(node);
}

void replaceRichTextChildrenFromMarkdown(MkRichTextNode &node, const QString &markdown)
{
    replaceRichTextChildrenFromMarkdown(node, markdown, *MkMdEditCodec::shared());
}

void replaceRichTextChildRange(MkRichTextNode &node, qsizetype startIndex, qsizetype endIndex,
                               const QList<MkNode::Ptr> &children, bool ensureNonEmpty,
                               bool refreshText)
{
    const qsizetype from = std::clamp<qsizetype>(startIndex, 0, node.childCount());
    const qsizetype to = std::clamp<qsizetype>(endIndex, from, node.childCount());
    // Going backwards keeps the lower indexes valid, and afterwards `from` is the place where the
    // replacement begins.
    for (qsizetype index = to - 1; index >= from; --index) {
        node.removeChildAt(index);
    }
    // Only the replacement list is looked at, so the empty run is added even when other children
    // remain in the node.
    const QList<MkNode::Ptr> inserted =
        ensureNonEmpty && children.isEmpty() ? emptyInlineChildren() : children;
    for (qsizetype index = 0; index < inserted.size(); ++index) {
        node.insertChildAt(from + index, inserted.at(index));
    }
    normalizeEmbeddedMediaNodesForEdit(node, imageSourcesIn(inserted));
    // With `refreshText` false the node's text, and the fields of a parent code block, stay as
    // they were until the caller refreshes them.
    if (refreshText) {
        refreshRichTextText(node);
    }
}

void mergeAdjacentInlineTextChildren(MkRichTextNode &node)
{
    QList<MkNode::Ptr> merged;
    bool changed = false;
    for (const auto &child : node.children()) {
        const MkInlineTextNode *run = asTextRun(*child);
        // Each child is compared with the last merged one, so a row of equal runs collapses into
        // one: plain "a", plain "b" and bold "c" become "ab" and "c". A link or an atom in between
        // keeps its neighbours apart.
        const MkInlineTextNode *previous = merged.isEmpty() ? nullptr : asTextRun(*merged.last());
        if (!run || !previous || !hasSameFormatting(*previous, *run)) {
            merged.append(child);
            continue;
        }
        // The sources are joined along with the texts, so the merged run keeps the source of both
        // parts.
        MkInlineTextNode::Options options =
            runOptions(*previous, previous->textSource().append(run->textSource()));
        merged.last() = std::make_shared<MkInlineTextNode>(
            createNodeId(), previous->text() + run->text(), std::move(options));
        changed = true;
    }
    // Without a merge the children are left in place and keep their ids; the text is gathered
    // again in either case.
    if (changed) {
        node.clearChildren();
        node.addChildren(merged);
    }
    refreshRichTextText(node);
}

// For edits that do not pass through refreshRichTextText, such as replacePlainTextRange, which
// makes no sync call of its own.
void syncCodeBlockFieldsForBody(MkNode &body)
{
    syncCodeBlockOf(body);
}
