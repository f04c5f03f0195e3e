#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closures_by_family.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_cluster.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_point.h"

#include <QList>
#include <QString>

class MkMarkdownInlineLineContext;

// How the syntax characters of a block's Markdown group: the complete constructs found in the
// text (clusters) and the pairings of delimiter boundaries (closures). The overloads that take a
// line context share its code spans, math spans and bracket pairs; a caller that needs both
// groupings of one text builds one context for them.

// Images, links and pairs of single delimiter characters, in ascending start order.
QList<MkRichTextSyntaxCluster> buildRichTextSyntaxClusters(const QString &markdown);
QList<MkRichTextSyntaxCluster> buildRichTextSyntaxClusters(const MkMarkdownInlineLineContext &line);

// `points` must be the syntax points of `markdown` in ascending offset order.
MkRichTextClosuresByFamily
buildRichTextSyntaxClosuresByFamily(const QList<MkRichTextSyntaxPoint> &points,
                                    const QString &markdown);
MkRichTextClosuresByFamily
buildRichTextSyntaxClosuresByFamily(const QList<MkRichTextSyntaxPoint> &points,
                                    const MkMarkdownInlineLineContext &line);
