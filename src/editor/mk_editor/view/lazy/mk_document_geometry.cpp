/*
 * Keeps the vertical layout of a document as a list of sections, a parallel list of section keys,
 * and a table from block id to section key and likely index. A lookup goes from id to key, from
 * key to section, then searches near the recorded index; coordinates are resolved through a prefix
 * index of section heights. Height changes swap a section for a changed copy and update one prefix
 * entry. Structural changes first try to replace just the named sections and otherwise walk the
 * whole topology, rebuild the indexes and report how far the anchor block moved.
 */
#include "editor/mk_editor/view/lazy/mk_document_geometry.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"


#include <algorithm>
#include <cmath>

namespace {

// Height i belongs to block i of the entry; the code that later splices old and new heights
// together relies on this pairing.
MkSectionGeometry::Ptr sectionFromHeights(const MkScopedSectionTopology::Ptr &entry,
                                          const MkDocumentGeometry::HeightOf &heightOf)
{
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(entry->entries().size()));
    for (const MkNode::Ptr &block : entry->entries()) {
        heights.push_back(heightOf(*block));
    }
    return std::make_shared<const MkSectionGeometry>(entry, std::move(heights));
}

// The raw pointer serves as an identity: a root child rebuilt as a new object is not found under
// it, even with the same content.
const MkNode *rootChildOf(const MkSectionGeometry &section)
{
    return section.topology()->rootChild().get();
}

void addBlockLocations(const MkSectionGeometry &section, quint32 key,
                       MkNodeIdHash<MkBlockGeometryLocation> &locations)
{
    const QList<MkNode::Ptr> &blocks = section.blocks();
    for (qsizetype index = 0; index < section.blockCount(); ++index) {
        locations.insert(*blocks.at(index), {key, static_cast<quint32>(index)});
    }
}

// The block's index in `blocks`, searched outwards from where it stood when recorded; -1 when
// it is not there.
using BlockLocations = MkNodeIdHash<MkBlockGeometryLocation>;

bool hasId(const MkNode::Ptr &block, const MkNodeIdKey &id)
{
    return BlockLocations::keyOf(*block) == id;
}

// Checks the hint first, then one step after, one before, two after and so on, so a block that
// shifted little is found in few steps. With 5 blocks and hint 2 the order is 2, 3, 1, 4, 0. An
// absent block costs a comparison with the whole list.
qsizetype indexNear(const QList<MkNode::Ptr> &blocks, const MkNodeIdKey &block, qsizetype hint)
{
    const qsizetype count = blocks.size();
    if (count == 0) {
        return -1;
    }
    // The list may have shrunk since the hint was recorded: hint 7 in a list of 3 starts at 2. The
    // empty list is ruled out first because clamp needs a lower bound no greater than the upper
    // one.
    hint = std::clamp<qsizetype>(hint, 0, count - 1);
    for (qsizetype distance = 0; distance < count; ++distance) {
        const qsizetype after = hint + distance;
        const qsizetype before = hint - distance;
        if (after >= count && before < 0) {
            break;
        }
        if (after < count && hasId(blocks.at(after), block)) {
            return after;
        }
        // At distance 0 this would be the same block as the one just compared.
        if (distance > 0 && before >= 0 && hasId(blocks.at(before), block)) {
            return before;
        }
    }
    return -1;
}

bool holdsBlock(const QList<MkNode::Ptr> &blocks, const MkNodeIdKey &block)
{
    return std::any_of(blocks.cbegin(), blocks.cend(),
                       [&block](const MkNode::Ptr &each) { return hasId(each, block); });
}

static_assert(sizeof(MkBlockGeometryLocation) == 8, "one location is kept for every block");

} // namespace

// Builds the sections first and counts their blocks, so the location table can be reserved once
// before it is filled. Keys come from a rising counter and not from the index, so a section can
// change position without its blocks' locations being rewritten. The topology's serial is kept so
// that a later reconcile can tell whether the new topology was derived from this one.
MkDocumentGeometry::MkDocumentGeometry(const MkScopedDocumentTopology &topology,
                                       const HeightOf &heightOf)
    : m_topologySerial(topology.serial())
{
    qsizetype blockCount = 0;
    m_sections.reserve(topology.sections().size());
    for (const MkScopedSectionTopology::Ptr &entry : topology.sections()) {
        if (entry->entries().isEmpty()) {
            continue;
        }
        m_sections.append(sectionFromHeights(entry, heightOf));
        blockCount += entry->entries().size();
    }
    m_blockLocations.reserve(blockCount);
    m_sectionKeys.reserve(m_sections.size());
    for (const MkSectionGeometry::Ptr &section : std::as_const(m_sections)) {
        m_sectionKeys.append(m_nextSectionKey);
        addBlockLocations(*section, m_nextSectionKey++, m_blockLocations);
    }
    rebuildIndexes();
}

// Expects m_sections and m_sectionKeys to be final and of equal length, with entry i of both
// meaning the same section. It has to run after sections are added, dropped or reordered, since
// both maps hold section indexes that such a change makes stale.
void MkDocumentGeometry::rebuildIndexes()
{
    m_sectionIndexByKey.clear();
    m_sectionIndexByKey.reserve(m_sections.size());
    m_sectionIndexByRootChild.clear();
    m_sectionIndexByRootChild.reserve(m_sections.size());
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(m_sections.size()));
    for (qsizetype index = 0; index < m_sections.size(); ++index) {
        m_sectionIndexByKey.insert(m_sectionKeys.at(index), index);
        m_sectionIndexByRootChild.insert(rootChildOf(*m_sections.at(index)), index);
        heights.push_back(m_sections.at(index)->height());
    }
    m_prefixIndex = MkSectionPrefixIndex(std::move(heights));
}

// Resolves in two steps because either half of a location may be out of date: the key may belong
// to a dropped section, and the index is just a starting point for the search. The result holds
// section indexes, so it must not be kept across a structural change.
std::optional<MkDocumentGeometry::BlockPlace>
MkDocumentGeometry::placeOf(const MkNodeIdKey &id) const
{
    const MkBlockGeometryLocation *location = m_blockLocations.find(id);
    if (!location) {
        return std::nullopt;
    }
    const auto section = m_sectionIndexByKey.constFind(location->section);
    if (section == m_sectionIndexByKey.cend()) {
        return std::nullopt;
    }
    const qsizetype index = indexNear(m_sections.at(*section)->blocks(), id, location->indexHint);
    if (index < 0) {
        return std::nullopt;
    }
    return BlockPlace{*section, index};
}

std::optional<double> MkDocumentGeometry::blockTop(const QString &id) const
{
    const std::optional<BlockPlace> place = placeOf(MkNodeIdKey(id));
    if (!place) {
        return std::nullopt;
    }
    // Adds two offsets: in a section that starts at 500, a block 40 below the section's start is
    // at 540.
    return m_prefixIndex.prefixBefore(place->section)
        + m_sections.at(place->section)->topAt(place->index);
}

std::optional<QString> MkDocumentGeometry::blockAtCoordinate(double offset) const
{
    if (m_sections.isEmpty() || m_blockLocations.isEmpty()) {
        return std::nullopt;
    }
    const double total = totalHeight();
    // NaN is handled apart because clamp would pass it through; infinite offsets end up at the top
    // or the bottom of the document.
    const double y = std::isnan(offset) ? 0 : std::clamp(offset, 0.0, total);
    const qsizetype start = m_prefixIndex.indexAtOffset(y);
    for (qsizetype index = start; index < m_sections.size(); ++index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        if (section.blockCount() == 0) {
            continue;
        }
        // The offset counts only within the section it fell in. If that one is empty, the search
        // moves on to the first block of a later section, hence 0.
        const double local = index == start ? y - m_prefixIndex.prefixBefore(index) : 0;
        return section.blockIdAt(section.blockIndexAtOffset(local));
    }
    // Reached when the starting section and those after it hold no blocks, which can happen since
    // a replaced section may become empty and still keep its place.
    for (qsizetype index = start - 1; index >= 0; --index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        if (section.blockCount() > 0) {
            return section.blockIdAt(section.blockCount() - 1);
        }
    }
    return std::nullopt;
}

// Treats the range as half-open and hands over blocks that overlap it, from top to bottom. With
// blocks of height 10, 20 and 30 in one section at 0, the range 10 to 30 visits just the second:
// the first ends where the range starts, and the third starts where it ends.
void MkDocumentGeometry::visitTopBlocksInRange(const BlockVisitor &visitor, double start,
                                               double end) const
{
    if (m_sections.isEmpty() || m_blockLocations.isEmpty() || !std::isfinite(start)
        || !std::isfinite(end) || end <= start || end <= 0) {
        return;
    }
    const double total = totalHeight();
    if (start >= total) {
        return;
    }
    start = std::clamp(start, 0.0, total);
    end = std::clamp(end, 0.0, total);
    // Can still be empty after clamping when the document has no height: with a total of 0, start
    // -5 and end 5 both become 0.
    if (end <= start) {
        return;
    }
    for (qsizetype index = m_prefixIndex.indexAtOffset(start); index < m_sections.size();
         ++index) {
        const double sectionTop = m_prefixIndex.prefixBefore(index);
        if (end <= sectionTop) {
            return;
        }
        const MkSectionGeometry &section = *m_sections.at(index);
        if (section.blockCount() == 0) {
            continue;
        }
        // For sections after the first, start lies above the section's top and the difference is
        // negative, so they begin at their first block.
        const double local = std::clamp(start - sectionTop, 0.0, section.height());
        const qsizetype first = section.blockIndexAtOffset(local);
        // Summed on block by block, as the section sums its tops.
        double blockTop = section.topAt(first);
        for (qsizetype block = first; block < section.blockCount(); ++block) {
            const double top = sectionTop + blockTop;
            if (end <= top) {
                return;
            }
            const double bottom = top + section.heightAt(block);
            // Skips a block that ends at or above the start, so the index lookup may land one
            // block early without an extra visit.
            if (start < bottom) {
                visitor(section.blocks().at(block), top, bottom);
            }
            blockTop += section.heightAt(block);
        }
    }
}

// Updates only the list and the prefix index. The key and root child maps stay as they are, so the
// new section must stand for the same root child at the same index. The height is read first
// because the pointer is empty once moved.
void MkDocumentGeometry::replaceSection(qsizetype index, MkSectionGeometry::Ptr section)
{
    const double height = section->height();
    m_sections[index] = std::move(section);
    m_prefixIndex.update(index, height);
}

bool MkDocumentGeometry::applyBlockHeights(const MkNodeIdHash<double> &heights)
{
    if (heights.isEmpty() || m_sections.isEmpty()) {
        return false;
    }
    // Grouping by section means each affected section is copied once and its prefix entry updated
    // once, however many of its blocks got a new height.
    QHash<qsizetype, QList<std::pair<qsizetype, double>>> bySection;
    heights.forEach([this, &bySection](const MkNodeIdKey &key, double height) {
        const std::optional<BlockPlace> place = placeOf(key);
        if (place) {
            bySection[place->section].append({place->index, height});
        }
    });
    bool changed = false;
    for (auto group = bySection.cbegin(); group != bySection.cend(); ++group) {
        const MkSectionGeometry::Ptr &section = m_sections.at(group.key());
        MkSectionGeometry::Ptr copy = MkSectionGeometry::withBlockHeights(section, group.value());
        // Getting the same pointer back is taken as "nothing changed", so the prefix index is left
        // alone and the caller is not told of a change.
        if (copy != section) {
            replaceSection(group.key(), std::move(copy));
            changed = true;
        }
    }
    return changed;
}

// Collects new estimates for the blocks without a cached height and applies them in one copy. The
// index must be that of an existing section.
bool MkDocumentGeometry::reestimateUnmeasuredSection(
    qsizetype index, const HeightOf &estimate,
    const std::function<bool(const MkNode &block)> &isCached)
{
    const MkSectionGeometry::Ptr &section = m_sections.at(index);
    QList<std::pair<qsizetype, double>> heights;
    for (qsizetype block = 0; block < section->blockCount(); ++block) {
        const MkNode &node = *section->blocks().at(block);
        if (isCached(node)) {
            continue;
        }
        const double height = estimate(node);
        // An infinite, NaN or negative estimate would spoil the sums of tops, so such a block
        // keeps its present height.
        if (!std::isfinite(height) || height < 0) {
            continue;
        }
        heights.append({block, height});
    }
    MkSectionGeometry::Ptr copy = MkSectionGeometry::withBlockHeights(section, heights);
    if (copy == section) {
        return false;
    }
    replaceSection(index, std::move(copy));
    return true;
}

// Searches the old sections from the anchor downwards to the end of the document, and only then
// upwards from it, so a surviving block below wins even if one above is closer. It reads the old
// lists, so it must run before they are replaced.
std::optional<QString> MkDocumentGeometry::nearestSurvivingBlock(
    const QString &anchorId, const std::vector<bool> &keptSections,
    const MkNodeIdHash<MkBlockGeometryLocation> &newLocations) const
{
    const std::optional<BlockPlace> place = placeOf(MkNodeIdKey(anchorId));
    if (!place) {
        return std::nullopt;
    }
    // A block survives if its old section is kept as a whole or if its id turns up in a newly made
    // section. keptSections is indexed by old section index.
    const auto survives = [&](qsizetype index, const MkSectionGeometry &section, qsizetype block) {
        return keptSections[static_cast<std::size_t>(index)]
            || newLocations.contains(*section.blocks().at(block));
    };
    for (qsizetype index = place->section; index < m_sections.size(); ++index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        const qsizetype first = index == place->section ? place->index + 1 : 0;
        for (qsizetype block = first; block < section.blockCount(); ++block) {
            if (survives(index, section, block)) {
                return section.blockIdAt(block);
            }
        }
    }
    for (qsizetype index = place->section; index >= 0; --index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        // For an anchor that is the first block of its section this is -1, and the loop moves
        // straight on to the section before.
        const qsizetype last = index == place->section ? place->index - 1
                                                       : section.blockCount() - 1;
        for (qsizetype block = std::min(last, section.blockCount() - 1); block >= 0; --block) {
            if (survives(index, section, block)) {
                return section.blockIdAt(block);
            }
        }
    }
    return std::nullopt;
}

// Works out the new section list beside the old one, settles on an anchor that exists in both,
// reads its old top, and only then swaps the lists and reads the new top. Reading the old top
// later would measure the new layout against itself.
std::optional<double> MkDocumentGeometry::reconcileStructure(
    const HeightOf &heightOf, const std::optional<QString> &anchorBlockId,
    const MkOrderedIdSet &changedParentIds, const MkScopedDocumentTopology &topology,
    std::optional<double> scrollOffset)
{
    std::optional<QString> anchor = anchorBlockId;
    if (!anchor || !m_blockLocations.contains(*anchor)) {
        anchor = scrollOffset ? blockAtCoordinate(*scrollOffset) : std::nullopt;
    }
    // The short way is open only if the new topology was derived from the very one followed here;
    // otherwise its replaced entries would describe changes against other sections. Serial 0 never
    // qualifies.
    if (!changedParentIds.isEmpty() && m_topologySerial != 0
        && topology.basisSerial() == m_topologySerial) {
        std::optional<double> shift;
        if (reconcileReplacedSections(heightOf, anchor, topology, shift)) {
            m_topologySerial = topology.serial();
            return shift;
        }
    }
    // The full walk follows the new topology too, so the next reconcile can again compare against
    // this serial.
    m_topologySerial = topology.serial();

    QList<MkSectionGeometry::Ptr> sections;
    sections.reserve(topology.sections().size());
    QList<quint32> keys;
    keys.reserve(topology.sections().size());
    // By old section index.
    std::vector<bool> keptSections(static_cast<std::size_t>(m_sections.size()), false);
    QList<std::pair<const MkSectionGeometry *, quint32>> newSections;
    // Kept apart from m_blockLocations, which must go on describing the old layout until the
    // anchor's old top has been read.
    MkNodeIdHash<MkBlockGeometryLocation> newLocations;
    // Kept sections keep their order, so the old ones are walked alongside the new entries and
    // only an entry met out of that order is looked up.
    qsizetype next = 0;
    for (const MkScopedSectionTopology::Ptr &entry : topology.sections()) {
        if (!changedParentIds.isEmpty()) {
            // The very same entry: the section is unchanged.
            qsizetype old = -1;
            // With old entries P, Q, R and new ones P, N, Q, R, P matches at 0, N is unknown and
            // made afresh, and Q still matches at 1. With new entries P, R, R misses at 1, is
            // looked up at 2, and the walk goes on from 3.
            if (next < m_sections.size() && m_sections.at(next)->topology() == entry) {
                old = next++;
            } else if (const auto found =
                           m_sectionIndexByRootChild.constFind(entry->rootChild().get());
                       found != m_sectionIndexByRootChild.cend()
                       && m_sections.at(*found)->topology() == entry) {
                old = *found;
                // The walk never steps back: a section found earlier in the old list leaves it
                // where it is.
                next = std::max(next, old + 1);
            }
            if (old >= 0) {
                sections.append(m_sections.at(old));
                keys.append(m_sectionKeys.at(old));
                keptSections[static_cast<std::size_t>(old)] = true;
                continue;
            }
        }
        MkSectionGeometry::Ptr section = sectionFromHeights(entry, heightOf);
        // A section without blocks gets neither key nor place, as in the constructor.
        if (section->blockCount() > 0) {
            const quint32 key = m_nextSectionKey++;
            addBlockLocations(*section, key, newLocations);
            // The raw pointer stays valid because the section itself is owned by the new list;
            // moving the shared pointer there does not move the object.
            newSections.append({section.get(), key});
            keys.append(key);
            sections.append(std::move(section));
        }
    }

    if (anchor) {
        const std::optional<BlockPlace> place = placeOf(MkNodeIdKey(*anchor));
        const bool sectionKept = place && keptSections[static_cast<std::size_t>(place->section)];
        // An anchor in a kept section, or one that moved into a new section, can be followed as it
        // is. Otherwise a neighbour takes its place, or none if no block survived.
        if (!sectionKept && !newLocations.contains(*anchor)) {
            anchor = nearestSurvivingBlock(*anchor, keptSections, newLocations);
        }
    }
    const std::optional<double> oldTop = anchor ? blockTop(*anchor) : std::nullopt;

    for (qsizetype index = 0; index < m_sections.size(); ++index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        if (keptSections[static_cast<std::size_t>(index)]) {
            continue;
        }
        const quint32 key = m_sectionKeys.at(index);
        for (const MkNode::Ptr &block : section.blocks()) {
            const MkBlockGeometryLocation *location = m_blockLocations.find(*block);
            // A location is removed only if it still names the dropped section; a block recorded
            // under another key keeps its entry.
            if (location && location->section == key) {
                m_blockLocations.remove(*block);
            }
        }
    }
    for (const auto &[section, key] : std::as_const(newSections)) {
        addBlockLocations(*section, key, m_blockLocations);
    }
    m_sections = std::move(sections);
    m_sectionKeys = std::move(keys);
    rebuildIndexes();

    const std::optional<double> newTop = anchor ? blockTop(*anchor) : std::nullopt;
    if (oldTop && newTop) {
        // An anchor that went from 300 to 340 gives 40; a negative value means it moved up.
        return *newTop - *oldTop;
    }
    return std::nullopt;
}

// Runs in two phases: the first only compares and collects, so it can give up with false while the
// geometry is untouched; the second replaces the sections. The anchor is taken by value, leaving
// the caller's own for the full walk. With no replaced entries it succeeds at once, and a known
// anchor has a shift of 0.
bool MkDocumentGeometry::reconcileReplacedSections(const HeightOf &heightOf,
                                                   std::optional<QString> anchor,
                                                   const MkScopedDocumentTopology &topology,
                                                   std::optional<double> &shift)
{
    // A replaced section keeps its place and its root child. Blocks at either end that are the
    // very same objects keep their heights and locations, so a block moved into or out of a
    // section costs that block, not the section's other blocks.
    struct Replacement
    {
        qsizetype index = 0;
        MkScopedSectionTopology::Ptr entry;
        MkSectionGeometry::Ptr section;
        qsizetype keptFront = 0;
        qsizetype keptBack = 0;
    };
    QList<Replacement> replacements;
    replacements.reserve(topology.replacedEntries().size());
    for (const MkScopedDocumentTopology::ReplacedEntry &entry : topology.replacedEntries()) {
        // A section that goes shifts every index after it: the full walk handles that.
        if (!entry.after) {
            return false;
        }
        // Not found, for example, when the section had no blocks before and was therefore left
        // out; giving it a place would shift the indexes after it. The pointer comparison also
        // makes sure the stored section still follows the entry that was replaced.
        const auto found = m_sectionIndexByRootChild.constFind(entry.after->rootChild().get());
        if (found == m_sectionIndexByRootChild.cend()
            || m_sections.at(*found)->topology().get() != entry.before) {
            return false;
        }
        const MkSectionGeometry &old = *m_sections.at(*found);
        const QList<MkNode::Ptr> &before = old.blocks();
        const QList<MkNode::Ptr> &after = entry.after->entries();
        const qsizetype oldCount = before.size();
        const qsizetype newCount = after.size();
        qsizetype front = 0;
        // Compares objects, not ids, so a rebuilt block counts as changed. From A, B, C to A, X,
        // B, C the front is 1 and the back 2: only X needs a height, and no location is removed. B
        // and C keep their old index hints 1 and 2, and the outward search finds them at 2 and 3.
        while (front < oldCount && front < newCount && before.at(front) == after.at(front)) {
            ++front;
        }
        qsizetype back = 0;
        // Stops short of the front run, so no block is counted at both ends and the middle range
        // has no negative length.
        while (back < oldCount - front && back < newCount - front
               && before.at(oldCount - 1 - back) == after.at(newCount - 1 - back)) {
            ++back;
        }
        replacements.append({*found, entry.after, nullptr, front, back});
    }
    if (anchor) {
        // An anchor that left the replaced sections is followed by the full walk.
        const MkNodeIdKey anchorKey(*anchor);
        const MkBlockGeometryLocation *location = m_blockLocations.find(anchorKey);
        const auto replacesAnchorSection = [&](const Replacement &each) {
            return m_sectionKeys.at(each.index) == location->section;
        };
        const auto holdsAnchor = [&](const Replacement &each) {
            return holdsBlock(each.entry->entries(), anchorKey);
        };
        // The location is tested first because replacesAnchorSection reads through it. An anchor
        // that moved from one replaced section to another passes, since one of the new entries
        // holds it.
        if (location
            && std::any_of(replacements.cbegin(), replacements.cend(), replacesAnchorSection)
            && std::none_of(replacements.cbegin(), replacements.cend(), holdsAnchor)) {
            return false;
        }
    }
    // All new sections are built before the first one is swapped in, so the heights copied here
    // and the anchor's old top both come from the unchanged layout.
    for (Replacement &each : replacements) {
        const MkSectionGeometry &old = *m_sections.at(each.index);
        const QList<MkNode::Ptr> &after = each.entry->entries();
        const std::vector<double> &oldHeights = old.heights();
        std::vector<double> heights;
        heights.reserve(static_cast<std::size_t>(after.size()));
        heights.insert(heights.end(), oldHeights.cbegin(), oldHeights.cbegin() + each.keptFront);
        for (qsizetype index = each.keptFront; index < after.size() - each.keptBack; ++index) {
            heights.push_back(heightOf(*after.at(index)));
        }
        heights.insert(heights.end(), oldHeights.cend() - each.keptBack, oldHeights.cend());
        each.section = std::make_shared<const MkSectionGeometry>(each.entry, std::move(heights));
    }
    const std::optional<double> oldTop = anchor ? blockTop(*anchor) : std::nullopt;

    for (Replacement &each : replacements) {
        const QList<MkNode::Ptr> &before = m_sections.at(each.index)->blocks();
        const QList<MkNode::Ptr> &after = each.section->blocks();
        const quint32 key = m_sectionKeys.at(each.index);
        for (qsizetype index = each.keptFront; index < before.size() - each.keptBack; ++index) {
            // A block moved into another replaced section keeps its new place.
            const MkNode &block = *before.at(index);
            const MkBlockGeometryLocation *location = m_blockLocations.find(block);
            // If the other section was handled first, the block's location already carries that
            // section's key and must stay. If this one is first, the entry is removed here and
            // inserted again later.
            if (location && location->section == key) {
                m_blockLocations.remove(block);
            }
        }
        for (qsizetype index = each.keptFront; index < after.size() - each.keptBack; ++index) {
            m_blockLocations.insert(*after.at(index), {key, static_cast<quint32>(index)});
        }
        // Comes last because the old block list is read through the section that this call lets go
        // of.
        replaceSection(each.index, std::move(each.section));
    }

    const std::optional<double> newTop = anchor ? blockTop(*anchor) : std::nullopt;
    shift = oldTop && newTop ? std::optional<double>(*newTop - *oldTop) : std::nullopt;
    return true;
}
