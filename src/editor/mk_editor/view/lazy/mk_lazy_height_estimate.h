#pragma once

#include "theme/mk_app_markdown_typography.h"

#include <QtGlobal>

#include <optional>

class MkNode;

// Counts the headings of a document once for every table of contents estimated in one pass
// (a geometry build or a re-estimation slice), instead of once per table of contents. The count
// is taken again whenever any node has changed since it was taken.
class MkLazyHeadingCounts
{
public:
    qsizetype headingCountOf(const MkNode &documentRoot);

private:
    const MkNode *m_root = nullptr;
    quint64 m_treeRevision = 0;
    qsizetype m_count = 0;
};

// The height a top block will take when laid out, predicted without laying it out. A block whose
// Markdown is not parsed yet is estimated from its raw Markdown, so opening a note parses
// nothing; without a width every text counts its line feeds plus one. Pure: reads the node only.
double estimateLazyTopBlockHeight(const MkNode &block,
                                  std::optional<double> layoutWidth = std::nullopt,
                                  const AppMarkdownTypography &typography = {},
                                  MkLazyHeadingCounts *headingCounts = nullptr);
