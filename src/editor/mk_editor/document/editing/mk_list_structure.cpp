/*
 * Keeps list items consistent while a document is edited: it derives ordered numbers from item
 * levels, finds the items that share a run, switches runs between marker kinds and takes emptied
 * lists out of the tree. Numbers come from a single pass over the whole list, and the conversion
 * functions change markers first and run that pass last. Code that moves or inserts items itself
 * has to run the pass afterwards. Levels and marker kinds are read from the nodes on each call, so
 * no state is kept between calls.
 */
#include "editor/mk_editor/document/editing/mk_list_structure.h"

#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include <QHash>

#include <algorithm>

namespace {

// The level other readers see: every level counts, also past the deepest the view indents.
int levelOf(const MkListItemNode &item)
{
    // A negative level counts as 0, so items at -1 and 0 fall into the same run.
    return std::max(item.level(), 0);
}

MkListNode *parentListOf(const MkNode &node)
{
    return dynamic_cast<MkListNode *>(node.parent());
}

// Does nothing for an item outside a list, so the callers need no check of their own.
void renumberParentList(const MkListItemNode &item)
{
    if (MkListNode *list = parentListOf(item)) {
        normalizeOrderedListNumbers(*list, true);
    }
}

void makeOrdered(MkListItemNode &item)
{
    item.setMarkerKind(MkListMarkerKind::ordered);
    item.setTaskChecked(std::nullopt);
    // A number the item already has survives, which lets a caller set the start before converting.
    // The 1 is provisional until the list is renumbered.
    if (!item.orderedNumber()) {
        item.setOrderedNumber(1);
    }
}

void makeUnordered(MkListItemNode &item, std::optional<bool> taskChecked)
{
    item.setMarkerKind(MkListMarkerKind::unordered);
    item.setTaskChecked(taskChecked);
    // A number left behind would come back as the start if the item were made ordered again.
    item.setOrderedNumber(std::nullopt);
}

// The sections and the root hold top blocks; removing from them goes through the top-block edit
// that keeps section sizes balanced.
bool isTopBlock(MkNode &node)
{
    return node.parent() && node.containingTopBlock() == &node;
}

} // namespace

// Collects the item children in order and skips children of other types, so a position in the
// result equals a child index only when all children are items. The shared pointers keep the items
// alive while they are taken out of the list.
QList<std::shared_ptr<MkListItemNode>> listItemsOf(const MkNode &list)
{
    QList<std::shared_ptr<MkListItemNode>> items;
    for (const MkNode::Ptr &child : list.children()) {
        if (auto item = std::dynamic_pointer_cast<MkListItemNode>(child)) {
            items.append(std::move(item));
        }
    }
    return items;
}

bool isFirstListItem(const MkListItemNode &item)
{
    const MkListNode *list = parentListOf(item);
    if (!list) {
        return false;
    }
    // Looks for the first child that is an item, not for child 0, so a child of another type in
    // front does not matter.
    for (const MkNode::Ptr &child : list->children()) {
        if (auto *candidate = dynamic_cast<const MkListItemNode *>(child.get())) {
            return candidate == &item;
        }
    }
    return false;
}

// Walks the items once and remembers the last number given at each open level. Ordered items at
// levels 0, 0, 1, 1, 0 whose first number is 3 become 3, 4, 1, 2, 5.
void normalizeOrderedListNumbers(MkListNode &list, bool preserveOrderedStarts)
{
    QHash<int, int> lastNumberByLevel;
    const auto forgetFrom = [&lastNumberByLevel](int level) {
        for (auto entry = lastNumberByLevel.begin(); entry != lastNumberByLevel.end();) {
            // Erasing gives the iterator to the following entry, so the loop must not advance a
            // second time.
            entry = entry.key() >= level ? lastNumberByLevel.erase(entry) : std::next(entry);
        }
    };
    for (const auto &item : listItemsOf(list)) {
        const int level = levelOf(*item);
        // Coming back to this level ends the deeper runs; the next deeper item starts at 1 again.
        forgetFrom(level + 1);
        if (!item->isOrdered()) {
            // An unordered item also ends the run at its own level, so an ordered item after it
            // does not continue the earlier count.
            forgetFrom(level);
            item->setOrderedNumber(std::nullopt);
            continue;
        }
        int number = 1;
        const auto previous = lastNumberByLevel.constFind(level);
        if (previous != lastNumberByLevel.constEnd()) {
            // Inside a run the item's own number is ignored: 1, 7 becomes 1, 2.
            number = *previous + 1;
        } else if (level == 0 && preserveOrderedStarts) {
            number = item->orderedNumber().value_or(1);
        }
        item->setOrderedNumber(number);
        lastNumberByLevel.insert(level, number);
    }
}

// Has to be read before the items move. An empty list or an unordered first item gives none, and
// normalizeOrderedListNumbersFrom then leaves the first number as it is.
std::optional<int> orderedListStart(const MkListNode &list)
{
    const QList<std::shared_ptr<MkListItemNode>> items = listItemsOf(list);
    return items.isEmpty() || !items.first()->isOrdered() ? std::nullopt
                                                          : items.first()->orderedNumber();
}

void normalizeOrderedListNumbersFrom(MkListNode &list, std::optional<int> start)
{
    const QList<std::shared_ptr<MkListItemNode>> items = listItemsOf(list);
    if (start && !items.isEmpty() && items.first()->isOrdered()) {
        // The pass that follows keeps this number for a first item at level 0; at a deeper level
        // it replaces it with 1.
        items.first()->setOrderedNumber(start);
    }
    normalizeOrderedListNumbers(list);
}

// Widens from the item to both sides while the neighbours are at its level or deeper, then keeps
// those at exactly its level. With levels 0, 1, 2, 1, 0, 1 and the second item given, the run is
// the second and fourth items; the 0 after them shuts out the last one.
QList<std::shared_ptr<MkListItemNode>> listLevelRunForItem(MkListItemNode &item)
{
    const auto self = std::static_pointer_cast<MkListItemNode>(item.shared_from_this());
    const MkListNode *list = parentListOf(item);
    if (!list) {
        return {self};
    }
    const QList<std::shared_ptr<MkListItemNode>> items = listItemsOf(*list);
    const qsizetype index = items.indexOf(self);
    if (index < 0) {
        return {self};
    }
    const int level = levelOf(item);
    qsizetype start = index;
    while (start > 0 && levelOf(*items.at(start - 1)) >= level) {
        --start;
    }
    qsizetype end = index;
    while (end + 1 < items.size() && levelOf(*items.at(end + 1)) >= level) {
        ++end;
    }
    QList<std::shared_ptr<MkListItemNode>> run;
    for (qsizetype position = start; position <= end; ++position) {
        if (levelOf(*items.at(position)) == level) {
            run.append(items.at(position));
        }
    }
    return run;
}

// One ordered neighbour is enough to make the item ordered. When none is, an ordered item becomes
// a plain bullet, while a bullet or task keeps its checked state. An item alone in its run keeps
// its type and is just renumbered.
void alignListItemTypeToLevelRun(MkListItemNode &item)
{
    QList<std::shared_ptr<MkListItemNode>> others = listLevelRunForItem(item);
    // The item's own type must not count, or an ordered item would confirm itself.
    others.removeIf([&item](const auto &other) { return other.get() == &item; });
    if (!others.isEmpty()) {
        const bool anyOrdered = std::any_of(others.cbegin(), others.cend(),
                                            [](const auto &other) { return other->isOrdered(); });
        if (anyOrdered) {
            makeOrdered(item);
        } else if (item.isOrdered()) {
            makeUnordered(item, std::nullopt);
        }
    }
    renumberParentList(item);
}

// All members get the same checked state, which replaces the state they had.
void convertListLevelRunToTask(MkListItemNode &item, bool checked)
{
    for (const auto &member : listLevelRunForItem(item)) {
        makeUnordered(*member, checked);
    }
    renumberParentList(item);
}

void convertListLevelRunToOrdered(MkListItemNode &item)
{
    for (const auto &member : listLevelRunForItem(item)) {
        makeOrdered(*member);
    }
    renumberParentList(item);
}

void convertListLevelRunToUnordered(MkListItemNode &item)
{
    for (const auto &member : listLevelRunForItem(item)) {
        makeUnordered(*member, std::nullopt);
    }
    renumberParentList(item);
}

// Climbs from the list through the quotes that become empty. If a quote inside a quote held just
// this list, the list leaves the inner quote, the inner quote leaves the outer one, and the outer
// one is then removed from its own parent. After true the list is out of the tree.
bool removeListIfEmpty(MkListNode &list)
{
    if (list.hasChildren()) {
        return false;
    }
    bool removedAny = false;
    MkNode *current = &list;
    while (auto *quote = dynamic_cast<MkQuoteNode *>(current->parent())) {
        quote->removeChild(*current);
        removedAny = true;
        if (quote->hasChildren()) {
            return true;
        }
        current = quote;
    }
    // The top of the climb has no parent to be removed from. A detached list gives false, a
    // detached quote that was emptied on the way gives true.
    if (!current->parent()) {
        return removedAny;
    }
    if (isTopBlock(*current)) {
        removeTopBlockNode(*current);
    } else {
        current->removeFromParent();
    }
    return true;
}

std::shared_ptr<MkListItemNode>
replaceListItemRangeWithParsedBlocks(MkListNode &list, const MkListItemNode &first,
                                     const MkListItemNode &last,
                                     const QList<MkNode::Ptr> &blocks, int level)
{
    const qsizetype firstIndex = list.indexOfChild(first);
    const qsizetype lastIndex = list.indexOfChild(last);
    // An item that is not a child of the list, or a range given back to front, leaves the list
    // untouched.
    if (firstIndex < 0 || lastIndex < firstIndex) {
        return nullptr;
    }
    // Removing from the back keeps the lower indexes valid. The references `first` and `last` are
    // not used after this point, since removal may release their items.
    for (qsizetype index = lastIndex; index >= firstIndex; --index) {
        list.removeChildAt(index);
    }

    QList<std::shared_ptr<MkListItemNode>> replacements;
    for (const MkNode::Ptr &block : blocks) {
        if (!block) {
            continue;
        }
        if (dynamic_cast<MkListNode *>(block.get())) {
            // Items from a parsed list keep their own levels; `level` applies to items built from
            // other rich text blocks.
            replacements.append(listItemsOf(*block));
        } else if (auto item = std::dynamic_pointer_cast<MkListItemNode>(block)) {
            replacements.append(std::move(item));
        } else if (auto *richText = dynamic_cast<MkRichTextNode *>(block.get())) {
            // The item takes over the block's id; the parsed block is thrown away.
            replacements.append(std::make_shared<MkListItemNode>(
                richText->children(), richText->id(), level, richText->text()));
        }
    }
    qsizetype insertAt = firstIndex;
    for (const auto &item : replacements) {
        list.insertChildAt(insertAt++, item);
    }

    // A list that was removed needs no numbering, so the pass runs just for one that stays.
    if (!removeListIfEmpty(list)) {
        normalizeOrderedListNumbers(list, true);
    }
    return replacements.isEmpty() ? nullptr : replacements.first();
}
