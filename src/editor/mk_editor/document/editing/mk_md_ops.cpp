/*
 * Carries out the Markdown edits that change block structure: typed markers become code blocks,
 * list items, quotes or headings, and list types and heading levels are set on request. A typed
 * marker goes through a chain of converters; one that does not apply returns nothing before it has
 * touched the tree, so the next can be tried on the same node. Conversions of a paragraph to a
 * list item, quote or heading parse the Markdown behind the marker again, because the displayed
 * text has lost links and escapes. Edits that touch lists end with renumbering, and a successful
 * shortcut reports where the caret belongs in the resulting node.
 */
#include "editor/mk_editor/document/editing/mk_md_ops.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Patterns keep ECMAScript's meaning: its \s, its `.` and `$` as the end of the text.
QRegularExpression ecmaPattern(const QString &pattern)
{
    const QString whiteSpace = QString::fromUtf16(kMkEcmaWhiteSpaceClass);
    QString expanded = pattern;
    expanded.replace(QStringLiteral("{WS}"), whiteSpace);
    // The white-space constant has to be a bracketed class: its first and last characters are cut
    // off so that its content can join the backtick in one negated class.
    expanded.replace(QStringLiteral("{NOT_WS_OR_BACKTICK}"),
                     QStringLiteral("[^`") + whiteSpace.mid(1, whiteSpace.size() - 2)
                         + QLatin1Char(']'));
    expanded.replace(QStringLiteral("{DOT}"), QString::fromUtf16(kMkEcmaDot));
    return QRegularExpression(expanded);
}

// Needs white space after the fence, so "```js" alone does not match yet, while "```js x" gives
// the language `js` and the body `x`.
const QRegularExpression &codeBlockPattern()
{
    static const QRegularExpression pattern =
        ecmaPattern(QStringLiteral("^```({NOT_WS_OR_BACKTICK}*){WS}+({DOT}*)\\z"));
    return pattern;
}

// The marker is one bullet character and exactly one white space: "- " matches, "-" and a bullet
// with two spaces do not.
const QRegularExpression &bulletPattern()
{
    static const QRegularExpression pattern = ecmaPattern(QStringLiteral("^[-+*]{WS}\\z"));
    return pattern;
}

// Nine digits are the most that match, so the number fits an int: 999999999 is below 2147483647.
const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern =
        ecmaPattern(QStringLiteral("^(\\d{1,9})[.)]{WS}\\z"));
    return pattern;
}

// The box needs exactly one character inside: "[ ] " and "[x] " match, "[] " does not.
const QRegularExpression &taskPattern()
{
    static const QRegularExpression pattern = ecmaPattern(QStringLiteral("^\\[([ xX])\\]{WS}\\z"));
    return pattern;
}

// The start of the captured rest is where the marker ends: 2 for "> a". convertToQuote cuts the
// text there.
const QRegularExpression &quotePattern()
{
    static const QRegularExpression pattern = ecmaPattern(QStringLiteral("^>{WS}({DOT}*)\\z"));
    return pattern;
}

// Seven number signs do not match, because white space must follow the sixth at the latest.
const QRegularExpression &headingPattern()
{
    static const QRegularExpression pattern =
        ecmaPattern(QStringLiteral("^(#{1,6}){WS}+({DOT}*)\\z"));
    return pattern;
}

DocumentPosition contentPosition(const MkNode::Ptr &node, qsizetype offset)
{
    return DocumentPosition(node, TextNodePosition(offset), MkPositionAffinity::downstream,
                            OffsetSpace::content);
}

qsizetype clampedTo(qsizetype value, qsizetype length)
{
    return std::clamp<qsizetype>(value, 0, length);
}

QList<MkNode::Ptr> parseInlineMarkdown(const QString &markdown)
{
    return MkMdEditCodec::shared()->parseInline(markdown);
}

// The paragraph's inline Markdown (without a heading marker).
QString inlineSourceOf(const MkParagraphNode &paragraph)
{
    return paragraph.inlineMarkdown(paragraph.markdownText());
}

// The paragraph's Markdown after a marker typed at its start, so that links, images and escapes
// of the rest survive. None when the Markdown does not begin with the displayed marker (the user
// escaped it, so it was never typed as a marker).
std::optional<QString> sourceAfterTypedMarker(const MkParagraphNode &paragraph,
                                              const QString &displayedMarker)
{
    const QString source = inlineSourceOf(paragraph);
    if (!source.startsWith(displayedMarker)) {
        return std::nullopt;
    }
    return source.mid(displayedMarker.size());
}

// The text is derived from the same children that are added, so the paragraph's text and its
// inline nodes cannot disagree afterwards.
void replaceInlineChildren(MkParagraphNode &paragraph, const QList<MkNode::Ptr> &children)
{
    paragraph.setText(plainTextForInlineChildren(children));
    paragraph.clearChildren();
    paragraph.addChildren(children);
}

// Puts `replacement` where the paragraph stands: in its quote, or as a top block.
void replaceBlock(MkParagraphNode &paragraph, const MkNode::Ptr &replacement)
{
    if (auto *quote = dynamic_cast<MkQuoteNode *>(paragraph.parent())) {
        quote->replaceChildAt(quote->indexOfChild(paragraph), replacement);
        return;
    }
    replaceTopBlockNode(paragraph, replacement);
}

// A missing neighbour gives null just as a block of another type does, so callers can pass the
// result of a neighbour lookup directly.
std::shared_ptr<MkListNode> asMaterializedList(const MkNode::Ptr &node)
{
    auto list = std::dynamic_pointer_cast<MkListNode>(node);
    if (list) {
        // A list still held as raw text has no items yet; merging into it would drop them.
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*list);
    }
    return list;
}

// Taking the first child each time keeps the order. The source list ends up empty but stays in the
// tree; the caller has to remove it.
void moveAllItems(MkListNode &from, MkListNode &to)
{
    while (from.hasChildren()) {
        to.addChild(from.removeChildAt(0));
    }
}

// An ordered item does not count as a task even if it carries a checked state.
bool isTaskItem(const MkListItemNode &item)
{
    return !item.isOrdered() && item.taskChecked().has_value();
}

// Matches the paragraph's whole text, not just the part before the caret, so text behind the fence
// moves into the block's body.
std::optional<MkBlockShortcutResult> convertToCodeBlock(MkParagraphNode &paragraph)
{
    if (!paragraph.parent()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = codeBlockPattern().match(paragraph.text());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString language = match.captured(1);
    auto codeBlock = std::make_shared<MkCodeBlockNode>(
        createNodeId(), language.isEmpty() ? std::nullopt : std::optional<QString>(language),
        match.captured(2));
    replaceBlock(paragraph, codeBlock);
    // The code block's body is its second child; the caret goes to the end of it.
    const MkNode::Ptr body = codeBlock->childAt(1);
    return MkBlockShortcutResult {true, contentPosition(body, body->contentLength()), nullptr};
}

// Turns a paragraph into an item and joins it to a neighbouring list where there is one. The
// shortest marker has two characters, so a caret before offset 2 cannot stand behind one. Headings
// are left alone.
std::optional<MkBlockShortcutResult> convertParagraphToListItem(MkParagraphNode &paragraph,
                                                                qsizetype caret)
{
    if (paragraph.headingLevel() || !paragraph.parent() || caret < 2) {
        return std::nullopt;
    }
    const QString text = paragraph.text();
    const qsizetype clamped = clampedTo(caret, text.size());
    // The patterns have to match everything before the caret, so the shortcut fires just when the
    // caret stands right behind the marker: "- ab" converts with the caret at 2, but not at 4.
    const QString marker = text.left(clamped);
    const QRegularExpressionMatch number = numberPattern().match(marker);
    if (!number.hasMatch() && !bulletPattern().match(marker).hasMatch()) {
        return std::nullopt;
    }
    const std::optional<QString> rest = sourceAfterTypedMarker(paragraph, marker);
    if (!rest) {
        return std::nullopt;
    }
    MkListItemNode::Options options;
    if (number.hasMatch()) {
        options.markerKind = MkListMarkerKind::ordered;
        // The typed number lasts where the item begins a top-level run. Behind other ordered items
        // it is replaced by the next number in the count.
        options.orderedNumber = number.captured(1).toInt();
    }
    auto item = std::make_shared<MkListItemNode>(parseInlineMarkdown(*rest), createNodeId(), 0,
                                                 text.mid(clamped), options);

    // Keeps the paragraph alive while it is taken out of the tree.
    const auto self = paragraph.shared_from_this();
    // In a quote the item gets a list of its own and is not merged with lists beside it.
    if (dynamic_cast<MkQuoteNode *>(paragraph.parent())) {
        auto list = std::make_shared<MkListNode>(createNodeId(), QList<MkNode::Ptr> {item});
        normalizeOrderedListNumbers(*list, true);
        replaceBlock(paragraph, list);
    } else if (auto next = asMaterializedList(nextTopBlockNode(paragraph))) {
        next->insertChildAt(0, item);
        normalizeOrderedListNumbers(*next, true);
        removeTopBlockNode(paragraph);
    } else if (auto previous = asMaterializedList(previousTopBlockNode(paragraph))) {
        previous->addChild(item);
        normalizeOrderedListNumbers(*previous, true);
        removeTopBlockNode(paragraph);
    } else {
        auto list = std::make_shared<MkListNode>(createNodeId(), QList<MkNode::Ptr> {item});
        normalizeOrderedListNumbers(*list, true);
        replaceTopBlockNode(paragraph, list);
    }
    return MkBlockShortcutResult {true, contentPosition(item, 0), nullptr};
}

// Typing the marker of the item's own kind indents it one level; typing another kind's marker
// changes its type. All checks come before the first change, so a refusal leaves the item as it
// was.
std::optional<MkBlockShortcutResult> convertListItemMarker(MkListItemNode &item, qsizetype caret)
{
    const QString text = item.text();
    const QString marker = text.left(clampedTo(caret, text.size()));
    const QRegularExpressionMatch task = taskPattern().match(marker);
    const QRegularExpressionMatch number = numberPattern().match(marker);
    const bool bullet = bulletPattern().match(marker).hasMatch();
    if (!task.hasMatch() && !number.hasMatch() && !bullet) {
        return std::nullopt;
    }
    if (!item.hasChildren()) {
        return std::nullopt;
    }
    const MkNode::Ptr firstChild = item.childAt(0);
    auto *run = dynamic_cast<MkInlineTextNode *>(firstChild.get());
    // The marker must lie wholly in the first inline run. If it is split over formatted runs or
    // the item starts with another kind of inline node, nothing is converted.
    if (!run || !run->text().startsWith(marker)) {
        return std::nullopt;
    }
    // Links and reference links decide themselves whether a text changes them.
    run->setText(run->text().mid(marker.size()));
    // An emptied run is dropped when other inline nodes follow, but kept as an only child so that
    // the item still has one.
    if (run->text().isEmpty() && item.childCount() > 1) {
        item.removeChildAt(0);
    }
    item.setText(plainTextForInlineChildren(item.children()));

    const bool checked = task.hasMatch() && task.captured(1) != QLatin1String(" ");
    // A plain bullet and a task are different kinds here, although both use the unordered marker
    // kind.
    const bool sameKind = (number.hasMatch() && item.isOrdered())
                       || (bullet && !item.isOrdered() && !isTaskItem(item))
                       || (task.hasMatch() && isTaskItem(item));
    auto renumberList = [&item] {
        if (auto *list = dynamic_cast<MkListNode *>(item.parent())) {
            normalizeOrderedListNumbers(*list, true);
        }
    };
    if (sameKind) {
        if (task.hasMatch()) {
            item.setTaskChecked(checked);
        }
        if (number.hasMatch()) {
            item.setOrderedNumber(number.captured(1).toInt());
        }
        // At the deepest level the marker is still removed, but the item stays where it is.
        if (item.level() < MkListItemNode::kMaxIndentLevel) {
            item.setLevel(item.level() + 1);
        }
        // The new level puts the item into another run, whose type it has to take on: a bullet
        // indented next to ordered items becomes ordered. This also renumbers the list, and since
        // runs at level 1 and deeper count from 1, a typed number does not last there.
        alignListItemTypeToLevelRun(item);
    } else if (number.hasMatch()) {
        // Set before the conversion, which keeps an existing number. Typing "5. " in the first of
        // three top-level bullets therefore gives 5, 6, 7; in a later item the number is replaced
        // by the count from the first.
        item.setOrderedNumber(number.captured(1).toInt());
        convertListLevelRunToOrdered(item);
    } else if (bullet) {
        // Leaving the ordered kind changes the whole run, because ordered and unordered items do
        // not share one. Between task and bullet the change stays with this item, as those two can
        // stand side by side.
        if (item.isOrdered()) {
            convertListLevelRunToUnordered(item);
        } else {
            item.setTaskChecked(std::nullopt);
            item.setOrderedNumber(std::nullopt);
            // An ordered number was cleared and the marker kind stayed unordered, so the list just
            // needs its numbering pass.
            renumberList();
        }
    } else if (item.isOrdered()) {
        convertListLevelRunToTask(item, checked);
    } else {
        item.setTaskChecked(checked);
        item.setOrderedNumber(std::nullopt);
        renumberList();
    }
    const auto self = std::static_pointer_cast<MkListItemNode>(item.shared_from_this());
    return MkBlockShortcutResult {true, contentPosition(self, 0), self};
}

// Wraps the paragraph itself in a new quote, so the node and its id stay. For a paragraph already
// in a quote the result is a quote inside that quote.
std::optional<MkBlockShortcutResult> convertToQuote(MkParagraphNode &paragraph, qsizetype caret)
{
    if (paragraph.headingLevel() || !paragraph.parent()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = quotePattern().match(paragraph.text());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<QString> rest =
        sourceAfterTypedMarker(paragraph, paragraph.text().left(match.capturedStart(1)));
    if (!rest) {
        return std::nullopt;
    }
    // Holds the paragraph while it belongs to no parent, between being replaced by the quote and
    // being added to it.
    const auto self = std::static_pointer_cast<MkParagraphNode>(paragraph.shared_from_this());
    replaceInlineChildren(paragraph, parseInlineMarkdown(*rest));
    auto quote = std::make_shared<MkQuoteNode>(createNodeId());
    replaceBlock(paragraph, quote);
    quote->addChild(self);
    // The marker took two characters: in "> abc" a caret at 5 moves to 3. The clamp covers a caret
    // that stood inside the marker.
    return MkBlockShortcutResult {
        true, contentPosition(self, clampedTo(caret - 2, paragraph.text().size())), nullptr};
}

// Unlike the list and quote conversions, this one accepts a paragraph that is already a heading
// and gives it the typed level.
std::optional<MkBlockShortcutResult> convertToHeading(MkParagraphNode &paragraph, qsizetype caret)
{
    const QRegularExpressionMatch match = headingPattern().match(paragraph.text());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // Read before the level is set and the text replaced, while the paragraph's source still
    // begins with the typed marker.
    const std::optional<QString> rest =
        sourceAfterTypedMarker(paragraph, paragraph.text().left(match.capturedStart(2)));
    if (!rest) {
        return std::nullopt;
    }
    const int level = static_cast<int>(match.capturedLength(1));
    paragraph.setHeadingLevel(level);
    replaceInlineChildren(paragraph, parseInlineMarkdown(*rest));
    const auto self = paragraph.shared_from_this();
    // The level plus one stands for the number signs and one space: in "## ab" a caret at 5
    // becomes offset 2.
    const qsizetype offset = clampedTo(caret - (level + 1), paragraph.text().size());
    if (offset != 0) {
        return MkBlockShortcutResult {true, contentPosition(self, offset), nullptr};
    }
    // At the very start of the heading the caret is given as a Markdown offset behind the marker,
    // 3 for a level 2 heading, which tells it apart from a caret in front of the marker.
    return MkBlockShortcutResult {true, DocumentPosition::inlineMarkdown(self, level + 1), nullptr};
}

// A new unchecked, numbered or plain item holding the paragraph's text and inline content.
std::shared_ptr<MkListItemNode> listItemFromParagraph(const MkParagraphNode &paragraph,
                                                      MkListType type)
{
    MkListItemNode::Options options;
    if (type == MkListType::ordered) {
        options.markerKind = MkListMarkerKind::ordered;
        // Provisional: setListType renumbers the finished list, where this 1 survives just for an
        // item that starts a top-level run.
        options.orderedNumber = 1;
    } else if (type == MkListType::task) {
        options.taskChecked = false;
    }
    return std::make_shared<MkListItemNode>(parseInlineMarkdown(inlineSourceOf(paragraph)),
                                            createNodeId(), 0, paragraph.text(), options);
}

// The given item alone decides whether anything changes. If it already has the requested type, its
// run is left as it is, so asking for tasks on a task item does not reset the checked states.
void changeLevelRunType(MkListItemNode &item, MkListType type)
{
    switch (type) {
    case MkListType::unordered:
        if (item.isOrdered() || isTaskItem(item)) {
            convertListLevelRunToUnordered(item);
        }
        break;
    case MkListType::ordered:
        if (!item.isOrdered()) {
            convertListLevelRunToOrdered(item);
        }
        break;
    case MkListType::task:
        if (!isTaskItem(item)) {
            convertListLevelRunToTask(item, false);
        }
        break;
    }
}

} // namespace

const MkMdOps &MkMdOps::instance()
{
    static const MkMdOps ops;
    return ops;
}

MkBlockShortcutResult MkMdOps::applyBlockShortcut(MkTextNode &node,
                                                  qsizetype caretContentOffset) const
{
    auto *paragraph = dynamic_cast<MkParagraphNode *>(&node);
    auto *item = dynamic_cast<MkListItemNode *>(&node);
    std::optional<MkBlockShortcutResult> result;
    if (paragraph) {
        // Takes no caret, since the code block pattern looks at the whole text.
        result = convertToCodeBlock(*paragraph);
    }
    if (!result && item) {
        result = convertListItemMarker(*item, caretContentOffset);
    }
    if (!result && paragraph) {
        result = convertParagraphToListItem(*paragraph, caretContentOffset);
    }
    if (!result && paragraph) {
        result = convertToQuote(*paragraph, caretContentOffset);
    }
    if (!result && paragraph) {
        result = convertToHeading(*paragraph, caretContentOffset);
    }
    return result.value_or(MkBlockShortcutResult::refused());
}

// Works as a toggle: asking for the level the paragraph already has makes it plain again, and a
// level below 1 does the same. Level 2 on a level 2 heading therefore removes the heading.
MkDocEditResult MkMdOps::setHeadingLevel(qsizetype caretContentOffset, int level,
                                         MkParagraphNode &paragraph) const
{
    std::optional<int> target = level < 1 ? std::nullopt : std::optional<int>(level);
    if (paragraph.headingLevel() == target) {
        target = std::nullopt;
    }
    paragraph.setHeadingLevel(target);
    // Computed after the level is set, because the new marker shifts the offsets in the
    // paragraph's Markdown.
    const qsizetype markdownOffset = paragraph.contentOffsetToMarkdownOffset(caretContentOffset);
    const qsizetype markerLength = target ? *target + 1 : 0;
    const auto self = paragraph.shared_from_this();
    // The marker is the level plus one space, 3 characters for level 2. Behind it, or without one,
    // the content offset names the caret's place; at its end or inside it, the Markdown offset is
    // used so that the caret's side of the marker is not lost.
    if (markerLength == 0 || markerLength < markdownOffset) {
        return {true, contentPosition(self, clampedTo(caretContentOffset, paragraph.text().size()))};
    }
    return {true, DocumentPosition::inlineMarkdown(self, markdownOffset)};
}

// With a list item given, its run changes type in place and no caret is returned. Otherwise the
// paragraphs, which must be neighbouring top blocks in order, become one list that is then merged
// with the lists directly above and below.
MkDocEditResult MkMdOps::setListType(MkListType type, const MkSetListTypeRequest &request) const
{
    if (request.listItem) {
        changeLevelRunType(*request.listItem, type);
        return {true, std::nullopt};
    }
    if (request.paragraphs.isEmpty()) {
        return MkDocEditResult::refused();
    }
    const auto &first = request.paragraphs.first();
    if (!first->parent()) {
        return MkDocEditResult::refused();
    }
    const MkNode::Ptr parent = topBlockParentOf(*first);
    const qsizetype index = parent->indexOfChild(*first);
    // Only top blocks that follow each other can be replaced by one list; anything else would
    // replace blocks that were not asked for.
    if (index < 0 || index + request.paragraphs.size() > parent->childCount()) {
        return MkDocEditResult::refused();
    }
    // Compares all blocks before the first change, so a refused request leaves the tree untouched.
    for (qsizetype offset = 0; offset < request.paragraphs.size(); ++offset) {
        if (parent->childAt(index + offset) != request.paragraphs.at(offset)) {
            return MkDocEditResult::refused();
        }
    }

    auto list = std::make_shared<MkListNode>(createNodeId());
    QList<std::shared_ptr<MkListItemNode>> items;
    for (const auto &paragraph : request.paragraphs) {
        items.append(listItemFromParagraph(*paragraph, type));
        list->addChild(items.last());
    }
    // The list stands where the first paragraph stood, so it takes over the separator in front of
    // it.
    list->setSeparatorBefore(first->separatorBefore());
    parent->replaceChildAt(index, list);
    for (qsizetype removed = 1; removed < request.paragraphs.size(); ++removed) {
        // The remaining paragraphs slide up after each removal, so the index stays the same. For
        // three paragraphs at 4, the list replaces child 4 and child 5 is removed twice.
        parent->removeChildAt(index + 1);
    }

    std::shared_ptr<MkListNode> merged = list;
    bool mergedAway = false;
    // The upper list survives a merge and takes the new items at its end; `list` is then empty and
    // leaves the tree. From here on `merged` is the list in the tree.
    if (auto previous = asMaterializedList(previousTopBlockNode(*list))) {
        moveAllItems(*list, *previous);
        removeTopBlockNode(*list);
        merged = previous;
        mergedAway = true;
    }
    // Looked up from the surviving list, after the new one may have been removed, so that lists
    // above and below the paragraphs end up as one.
    if (auto next = asMaterializedList(nextTopBlockNode(*merged))) {
        moveAllItems(*next, *merged);
        removeTopBlockNode(*next);
    }
    // Runs once after both merges, so the count goes through the joined list: ordered top-level
    // items 1, 2, then two new ones, then a former 1 become 1 to 5.
    normalizeOrderedListNumbers(*merged, true);
    // The replacement above changed the parent's children directly, without the top-block edit
    // that balances sections. When the new list was merged upwards, its removal already went
    // through that edit.
    if (!mergedAway) {
        // Removing a merged neighbour may already have moved the list to another section.
        rebalanceTopBlockParent(*topBlockParentOf(*merged));
    }

    // `items` still holds the new items although they may have moved to another list. It cannot be
    // empty here, as a request without paragraphs was refused, so the clamp has a valid range.
    const auto &caretItem =
        items.at(std::clamp<qsizetype>(request.caretItemIndex, 0, items.size() - 1));
    return {true, contentPosition(caretItem, clampedTo(request.caretContentOffset,
                                                       caretItem->text().size()))};
}

// The first part of the result is the opener that belongs to a typed closer, the second the closer
// that belongs to a typed opener. "(" gives none and ")", ")" gives "(" and none, and "*" gives
// itself for both.
MkTextPairEdit MkMdOps::textPairEdit(const QString &typed) const
{
    static const QString symmetric = QStringLiteral("*_~=$`");
    static const QString openers = QStringLiteral("[({");
    // Must list the brackets in the same order as `openers`, because partners are found by index:
    // "{" at 2 pairs with "}" at 2.
    static const QString closers = QStringLiteral("])}");
    // Input of several characters, or none, gets no pair.
    if (typed.size() != 1) {
        return {};
    }
    const QChar character = typed.at(0);
    if (symmetric.contains(character)) {
        return {typed, typed};
    }
    if (const qsizetype opener = openers.indexOf(character); opener >= 0) {
        return {std::nullopt, QString(closers.at(opener))};
    }
    if (const qsizetype closer = closers.indexOf(character); closer >= 0) {
        return {QString(openers.at(closer)), std::nullopt};
    }
    return {};
}
