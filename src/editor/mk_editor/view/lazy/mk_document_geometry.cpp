#include "editor/mk_editor/view/lazy/mk_document_geometry.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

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

void addBlockLocations(const MkSectionGeometry &section,
                       MkNodeIdHash<MkBlockGeometryLocation> &locations)
{
    const QList<MkNode::Ptr> &blocks = section.blocks();
    for (qsizetype index = 0; index < section.blockCount(); ++index) {
        locations.insert(*blocks.at(index), {section.topology().get(), index});
    }
}

} // namespace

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
    for (const MkSectionGeometry::Ptr &section : std::as_const(m_sections)) {
        addBlockLocations(*section, m_blockLocations);
    }
    rebuildIndexes();
}

void MkDocumentGeometry::rebuildIndexes()
{
    m_sectionIndexByEntry.clear();
    m_sectionIndexByEntry.reserve(m_sections.size());
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(m_sections.size()));
    for (qsizetype index = 0; index < m_sections.size(); ++index) {
        m_sectionIndexByEntry.insert(m_sections.at(index)->topology().get(), index);
        heights.push_back(m_sections.at(index)->height());
    }
    m_prefixIndex = MkSectionPrefixIndex(std::move(heights));
}

std::optional<double> MkDocumentGeometry::blockTop(const QString &id) const
{
    const MkBlockGeometryLocation *location = m_blockLocations.find(id);
    if (!location) {
        return std::nullopt;
    }
    const auto section = m_sectionIndexByEntry.constFind(location->section);
    if (section == m_sectionIndexByEntry.cend()) {
        return std::nullopt;
    }
    const MkSectionGeometry &geometry = *m_sections.at(*section);
    if (location->index >= geometry.blockCount()) {
        return std::nullopt;
    }
    return m_prefixIndex.prefixBefore(*section) + geometry.topAt(location->index);
}

std::optional<QString> MkDocumentGeometry::blockAtCoordinate(double offset) const
{
    if (m_sections.isEmpty() || m_blockLocations.isEmpty()) {
        return std::nullopt;
    }
    const double total = totalHeight();
    const double y = std::isnan(offset) ? 0 : std::clamp(offset, 0.0, total);
    const qsizetype start = m_prefixIndex.indexAtOffset(y);
    for (qsizetype index = start; index < m_sections.size(); ++index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        if (section.blockCount() == 0) {
            continue;
        }
        const double local = index == start ? y - m_prefixIndex.prefixBefore(index) : 0;
        return section.blockIdAt(section.blockIndexAtOffset(local));
    }
    for (qsizetype index = start - 1; index >= 0; --index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        if (section.blockCount() > 0) {
            return section.blockIdAt(section.blockCount() - 1);
        }
    }
    return std::nullopt;
}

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
        const double local = std::clamp(start - sectionTop, 0.0, section.height());
        for (qsizetype block = section.blockIndexAtOffset(local); block < section.blockCount();
             ++block) {
            const double top = sectionTop + section.topAt(block);
            if (end <= top) {
                return;
            }
            const double bottom = top + section.heightAt(block);
            if (start < bottom) {
                visitor(section.blocks().at(block), top, bottom);
            }
        }
    }
}

void MkDocumentGeometry::replaceSection(qsizetype index, MkSectionGeometry::Ptr section)
{
    const double height = section->height();
    m_sections[index] = std::move(section);
    m_prefixIndex.update(index, height);
}

bool MkDocumentGeometry::applyBlockHeights(const QHash<QString, double> &heights)
{
    if (heights.isEmpty() || m_sections.isEmpty()) {
        return false;
    }
    QHash<qsizetype, QList<std::pair<qsizetype, double>>> bySection;
    for (auto entry = heights.cbegin(); entry != heights.cend(); ++entry) {
        const MkBlockGeometryLocation *location = m_blockLocations.find(entry.key());
        if (!location) {
            continue;
        }
        const auto section = m_sectionIndexByEntry.constFind(location->section);
        if (section == m_sectionIndexByEntry.cend()) {
            continue;
        }
        bySection[*section].append({location->index, entry.value()});
    }
    bool changed = false;
    for (auto group = bySection.cbegin(); group != bySection.cend(); ++group) {
        const MkSectionGeometry::Ptr &section = m_sections.at(group.key());
        MkSectionGeometry::Ptr copy = MkSectionGeometry::withBlockHeights(section, group.value());
        if (copy != section) {
            replaceSection(group.key(), std::move(copy));
            changed = true;
        }
    }
    return changed;
}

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

std::optional<QString> MkDocumentGeometry::nearestSurvivingBlock(
    const QString &anchorId, const QSet<const MkScopedSectionTopology *> &keptSections,
    const MkNodeIdHash<MkBlockGeometryLocation> &newLocations) const
{
    const MkBlockGeometryLocation *location = m_blockLocations.find(anchorId);
    if (!location) {
        return std::nullopt;
    }
    const auto sectionIndex = m_sectionIndexByEntry.constFind(location->section);
    if (sectionIndex == m_sectionIndexByEntry.cend()) {
        return std::nullopt;
    }
    const auto survives = [&](const MkSectionGeometry &section, qsizetype block) {
        return keptSections.contains(section.topology().get())
            || newLocations.contains(*section.blocks().at(block));
    };
    for (qsizetype index = *sectionIndex; index < m_sections.size(); ++index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        const qsizetype first = index == *sectionIndex ? location->index + 1 : 0;
        for (qsizetype block = first; block < section.blockCount(); ++block) {
            if (survives(section, block)) {
                return section.blockIdAt(block);
            }
        }
    }
    for (qsizetype index = *sectionIndex; index >= 0; --index) {
        const MkSectionGeometry &section = *m_sections.at(index);
        const qsizetype last = index == *sectionIndex ? location->index - 1
                                                      : section.blockCount() - 1;
        for (qsizetype block = std::min(last, section.blockCount() - 1); block >= 0; --block) {
            if (survives(section, block)) {
                return section.blockIdAt(block);
            }
        }
    }
    return std::nullopt;
}

std::optional<double> MkDocumentGeometry::reconcileStructure(
    const HeightOf &heightOf, const std::optional<QString> &anchorBlockId,
    const MkOrderedIdSet &changedParentIds, const MkScopedDocumentTopology &topology,
    std::optional<double> scrollOffset)
{
    std::optional<QString> anchor = anchorBlockId;
    if (!anchor || !m_blockLocations.contains(*anchor)) {
        anchor = scrollOffset ? blockAtCoordinate(*scrollOffset) : std::nullopt;
    }
    if (!changedParentIds.isEmpty() && m_topologySerial != 0
        && topology.basisSerial() == m_topologySerial) {
        std::optional<double> shift;
        if (reconcileReplacedSections(heightOf, anchor, topology, shift)) {
            m_topologySerial = topology.serial();
            return shift;
        }
    }
    m_topologySerial = topology.serial();

    QList<MkSectionGeometry::Ptr> sections;
    sections.reserve(topology.sections().size());
    QSet<const MkScopedSectionTopology *> keptSections;
    QList<const MkSectionGeometry *> newSections;
    MkNodeIdHash<MkBlockGeometryLocation> newLocations;
    for (const MkScopedSectionTopology::Ptr &entry : topology.sections()) {
        if (!changedParentIds.isEmpty()) {
            // The very same entry: the section is unchanged.
            const auto old = m_sectionIndexByEntry.constFind(entry.get());
            if (old != m_sectionIndexByEntry.cend()) {
                sections.append(m_sections.at(*old));
                keptSections.insert(entry.get());
                continue;
            }
        }
        MkSectionGeometry::Ptr section = sectionFromHeights(entry, heightOf);
        if (section->blockCount() > 0) {
            addBlockLocations(*section, newLocations);
            newSections.append(section.get());
            sections.append(std::move(section));
        }
    }

    if (anchor) {
        const MkBlockGeometryLocation *location = m_blockLocations.find(*anchor);
        const bool sectionKept = location && keptSections.contains(location->section);
        if (!sectionKept && !newLocations.contains(*anchor)) {
            anchor = nearestSurvivingBlock(*anchor, keptSections, newLocations);
        }
    }
    const std::optional<double> oldTop = anchor ? blockTop(*anchor) : std::nullopt;

    for (const MkSectionGeometry::Ptr &section : std::as_const(m_sections)) {
        if (keptSections.contains(section->topology().get())) {
            continue;
        }
        for (const MkNode::Ptr &block : section->blocks()) {
            // A block moved into a kept section elsewhere keeps its new place.
            const MkBlockGeometryLocation *location = m_blockLocations.find(*block);
            if (location && location->section == section->topology().get()) {
                m_blockLocations.remove(*block);
            }
        }
    }
    for (const MkSectionGeometry *section : std::as_const(newSections)) {
        addBlockLocations(*section, m_blockLocations);
    }
    m_sections = std::move(sections);
    rebuildIndexes();

    const std::optional<double> newTop = anchor ? blockTop(*anchor) : std::nullopt;
    if (oldTop && newTop) {
        return *newTop - *oldTop;
    }
    return std::nullopt;
}

bool MkDocumentGeometry::reconcileReplacedSections(const HeightOf &heightOf,
                                                   std::optional<QString> anchor,
                                                   const MkScopedDocumentTopology &topology,
                                                   std::optional<double> &shift)
{
    // A section that appears or goes shifts every index after it: the full walk handles that.
    QList<std::pair<qsizetype, MkSectionGeometry::Ptr>> replacements;
    MkNodeIdHash<MkBlockGeometryLocation> newLocations;
    for (const MkScopedDocumentTopology::ReplacedEntry &entry : topology.replacedEntries()) {
        const auto old = m_sectionIndexByEntry.constFind(entry.before);
        if (!entry.after || old == m_sectionIndexByEntry.cend()) {
            return false;
        }
        MkSectionGeometry::Ptr section = sectionFromHeights(entry.after, heightOf);
        addBlockLocations(*section, newLocations);
        replacements.append({*old, std::move(section)});
    }
    if (anchor) {
        const MkBlockGeometryLocation *location = m_blockLocations.find(*anchor);
        const bool sectionReplaced = location
            && std::any_of(replacements.cbegin(), replacements.cend(), [&](const auto &each) {
                   return m_sections.at(each.first)->topology().get() == location->section;
               });
        if (sectionReplaced && !newLocations.contains(*anchor)) {
            return false;
        }
    }
    const std::optional<double> oldTop = anchor ? blockTop(*anchor) : std::nullopt;

    for (auto &[index, section] : replacements) {
        const MkSectionGeometry &old = *m_sections.at(index);
        const MkScopedSectionTopology *oldEntry = old.topology().get();
        for (const MkNode::Ptr &block : old.blocks()) {
            // A block moved into another section keeps its new place.
            const MkBlockGeometryLocation *location = m_blockLocations.find(*block);
            if (location && location->section == oldEntry) {
                m_blockLocations.remove(*block);
            }
        }
        m_sectionIndexByEntry.remove(oldEntry);
        m_sectionIndexByEntry.insert(section->topology().get(), index);
        addBlockLocations(*section, m_blockLocations);
        replaceSection(index, std::move(section));
    }

    const std::optional<double> newTop = anchor ? blockTop(*anchor) : std::nullopt;
    shift = oldTop && newTop ? std::optional<double>(*newTop - *oldTop) : std::nullopt;
    return true;
}
