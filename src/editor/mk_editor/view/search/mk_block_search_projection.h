#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view/search/mk_block_search_target.h"

#include <QList>
#include <QStringView>

#include <optional>

class MkContents;

// The searchable texts of one top block, in document order. A block whose Markdown is still
// unparsed is read from its source without being put into the tree: a paragraph free of inline
// syntax is its own text, anything else is parsed into detached nodes that are then thrown away.
// The paths are valid once the block is materialised, because that parses the same source.
class MkBlockSearchProjection
{
public:
    explicit MkBlockSearchProjection(QList<MkBlockSearchTarget> targets = {})
        : m_targets(std::move(targets))
    {
    }

    static MkBlockSearchProjection fromTopBlock(const MkNode &topBlock, const MkContents &contents);

    // Whether the projection of the block has to parse its source: an unparsed lazy block other
    // than a paragraph that can be searched directly.
    static bool needsDetachedParse(const MkNode &topBlock);
    // The source of an unparsed paragraph whose text is its source, which is then the block's
    // only target (with the empty path); none for any other block.
    static std::optional<QStringView> directlySearchableSource(const MkNode &topBlock);

    const QList<MkBlockSearchTarget> &targets() const { return m_targets; }

private:
    static bool canSearchLazyParagraphDirectly(QStringView source);
    static QList<MkBlockSearchTarget> searchTargetsIn(const MkNode &block);

    QList<MkBlockSearchTarget> m_targets;
};
