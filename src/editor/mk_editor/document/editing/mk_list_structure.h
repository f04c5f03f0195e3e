#pragma once

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"

// Which list items belong together, their ordered numbering, turning a run of items into another
// list type, replacing items by parsed blocks and removing emptied lists. Everything goes through
// the recorded node operations, so it is part of the caller's undo step. Levels are clamped to
// 0..16 where they are compared.

QList<std::shared_ptr<MkListItemNode>> listItemsOf(const MkNode &list);
bool isFirstListItem(const MkListItemNode &item);

// Numbers every ordered item from the number before it at its level. An ordered run restarts
// after an item of a lower level or an unordered item of its level; deeper runs count from 1; a
// top-level run keeps its first number unless `preserveOrderedStarts` is false.
void normalizeOrderedListNumbers(MkListNode &list, bool preserveOrderedStarts = true);
// The first ordered number of the list, for renumbering it after its items move or go.
std::optional<int> orderedListStart(const MkListNode &list);
// Numbers the list as above with its first item, when ordered, starting at `start`: the list
// keeps the number it began with when its first item moved or went.
void normalizeOrderedListNumbersFrom(MkListNode &list, std::optional<int> start);

// The items of the same list and level that belong with `item`: the items around it at that
// level up to the nearest item of a lower level on each side. The item alone outside a list.
QList<std::shared_ptr<MkListItemNode>> listLevelRunForItem(MkListItemNode &item);
// Makes the item ordered when another item of its run is, unordered when none is.
void alignListItemTypeToLevelRun(MkListItemNode &item);
void convertListLevelRunToTask(MkListItemNode &item, bool checked = false);
void convertListLevelRunToOrdered(MkListItemNode &item);
void convertListLevelRunToUnordered(MkListItemNode &item);

// Removes a list without children, with every quote around it that held nothing else; true when
// it removed something.
bool removeListIfEmpty(MkListNode &list);

// Replaces the items from `first` through `last` by the parsed blocks: a parsed list gives its
// items, a list item itself, another rich text block an unordered item at `level` with the
// block's id, text and inline children; other blocks are dropped. Gives the first item inserted,
// or none (also after removing the range, when no block became an item).
std::shared_ptr<MkListItemNode>
replaceListItemRangeWithParsedBlocks(MkListNode &list, const MkListItemNode &first,
                                     const MkListItemNode &last,
                                     const QList<MkNode::Ptr> &blocks, int level);
