#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closures_by_family.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_edit_delta.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_cluster.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_point.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class MkMarkdownInlineLineContext;
class MkRichTextNode;

// The syntax characters of one rich-text block's Markdown with their clusters and closures, from
// which the re-parse planner decides how much of the block a keystroke makes stale. Built from a
// block's Markdown, or carried forward from the previous index over one plain edit; never
// changed afterwards. Copies share one immutable body.
class MkRichTextSyntaxIndex
{
public:
    static MkRichTextSyntaxIndex build(const MkRichTextNode &node);
    static MkRichTextSyntaxIndex buildForMarkdown(const QString &nodeId, const QString &markdown);
    // The 64-bit hash an index keeps of its Markdown; with 32 bits a collision would let a stale
    // index plan an edit whose result is then saved.
    static quint64 markdownHashOf(QStringView markdown);

    const QString &nodeId() const { return m_data->nodeId; }
    qsizetype markdownLength() const { return m_data->markdownLength; }
    quint64 markdownHash() const { return m_data->markdownHash; }
    // Ascending offsets, at most one point per offset.
    const QList<MkRichTextSyntaxPoint> &points() const { return m_data->points; }
    // Ascending starts.
    const QList<MkRichTextSyntaxCluster> &clusters() const { return m_data->clusters; }
    const MkRichTextClosuresByFamily &closuresByFamily() const { return m_data->closures; }

    bool matches(const MkRichTextNode &node) const;
    // Whether this index describes `markdown`, the block Markdown of node `nodeId`.
    bool matchesMarkdown(const QString &nodeId, const QString &markdown) const;

    // The index of `markdown`, the Markdown after the plain insertion or deletion that `delta`
    // describes in offsets of the Markdown before it. Points are carried over and the inserted
    // characters classified; clusters are moved, not searched again, so until the next build a
    // construct the edit completes has none and one it breaks keeps its own. Whenever a
    // backslash is involved the index is built afresh, since escapes change which characters
    // count.
    MkRichTextSyntaxIndex afterInsertion(const MkRichTextEditDelta &delta,
                                         const QString &markdown) const;
    MkRichTextSyntaxIndex afterDeletion(const MkRichTextEditDelta &delta,
                                        const QString &markdown) const;

    // One lookup under two names; an empty list for a key that names no family.
    const MkRichTextClosureList &closuresForFamily(QStringView key) const;
    const MkRichTextClosureList &closuresForCharacter(QStringView key) const;

    bool hasSyntaxPointAt(qsizetype offset) const;
    // Whether a point at an offset in [from, to), both clamped to the Markdown, has the
    // character or the role.
    bool hasCharacterInRange(QChar character, qsizetype from, qsizetype to) const;
    bool hasRoleInRange(MkRichTextSyntaxRole role, qsizetype from, qsizetype to) const;
    bool hasBackslashPoint() const { return m_data->hasBackslashPoint; }

    // Questions by character, over [from, to) clamped as above. The points of the delimiter
    // characters, brackets, parentheses, "!", "=" and the backslash are also kept by character,
    // so for those each answer is a binary search; other characters walk the points in range.
    bool hasCharacterAt(QChar character, qsizetype offset) const;
    std::optional<qsizetype> firstCharacterOffsetInRange(QChar character, qsizetype from,
                                                         qsizetype to) const;
    std::optional<qsizetype> lastCharacterOffsetInRange(QChar character, qsizetype from,
                                                        qsizetype to) const;
    qsizetype characterCountInRange(QChar character, qsizetype from, qsizetype to) const;

    // The first cluster of `kind` in start order that holds `offset`: start <= offset < end, or
    // offset <= end as well when `endInclusive`. Delimiter pairs are asked for by their marker;
    // for links and images `marker` is ignored (both link markers count).
    std::optional<MkRichTextSyntaxCluster> firstClusterHolding(MkRichTextSyntaxClusterKind kind,
                                                               QStringView marker,
                                                               qsizetype offset,
                                                               bool endInclusive) const;

private:
    static constexpr int kTrackedCharacterCount = 12;
    // Delimiter pairs of the five markers, links, images.
    static constexpr int kClusterGroupCount = 7;

    struct Data
    {
        QString nodeId;
        qsizetype markdownLength = 0;
        quint64 markdownHash = 0;
        QList<MkRichTextSyntaxPoint> points;
        QList<MkRichTextSyntaxCluster> clusters;
        MkRichTextClosuresByFamily closures;
        bool hasBackslashPoint = false;
        // The offsets of the tracked characters' points, one ascending run per character.
        std::vector<qsizetype> characterOffsets;
        std::array<qsizetype, kTrackedCharacterCount + 1> characterRunStarts{};
        // Positions in `clusters`, one run per kind and delimiter marker, each in start order.
        // Clusters of one run never overlap, so their ends ascend as well.
        std::vector<qsizetype> clusterPositions;
        std::array<qsizetype, kClusterGroupCount + 1> clusterRunStarts{};
    };

    // -1 for an untracked character.
    static int trackedCharacterSlot(QChar character);
    static int clusterGroupOf(MkRichTextSyntaxClusterKind kind, QStringView marker);
    static void groupPointsByCharacter(Data &data);
    static void groupClusters(Data &data);
    // The tracked character's offsets as [begin, end) of `characterOffsets`.
    std::pair<const qsizetype *, const qsizetype *> characterRun(int slot) const;
    std::pair<qsizetype, qsizetype> clampedRange(qsizetype from, qsizetype to) const;
    // The offsets of the character's points in [from, to), clamped: a slice of its run for a
    // tracked character, else gathered into `gathered` from the points in range.
    std::span<const qsizetype> characterOffsetsInRange(QChar character, qsizetype from,
                                                       qsizetype to,
                                                       std::vector<qsizetype> &gathered) const;

    explicit MkRichTextSyntaxIndex(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    // Closures are always computed here, from the points and the line, so an index never holds
    // closures that disagree with its points.
    static MkRichTextSyntaxIndex make(const QString &nodeId,
                                      const MkMarkdownInlineLineContext &line,
                                      QList<MkRichTextSyntaxPoint> points,
                                      QList<MkRichTextSyntaxCluster> clusters);
    // The first point at or after `offset`.
    qsizetype pointLowerBound(qsizetype offset) const;
    template <typename Test>
    bool anyPointInRange(qsizetype from, qsizetype to, Test test) const;

    std::shared_ptr<const Data> m_data;
};
