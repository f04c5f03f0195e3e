#pragma once

#include "editor/mk_editor/view_model/syntax/mk_rich_text_closures_by_family.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_edit_delta.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_cluster.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_point.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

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

private:
    struct Data
    {
        QString nodeId;
        qsizetype markdownLength = 0;
        quint64 markdownHash = 0;
        QList<MkRichTextSyntaxPoint> points;
        QList<MkRichTextSyntaxCluster> clusters;
        MkRichTextClosuresByFamily closures;
        bool hasBackslashPoint = false;
    };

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
