/*
 * Turns inline nodes into short strings, so a parse can be checked against a line of text instead
 * of node by node. One function tests a node's dynamic type in a chain of casts and returns at the
 * first match; the list version calls it for each node and joins the results with " + ". Neither
 * descends into children, so only the nodes handed in are described.
 */
#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"

#include "l10n/mk_qstring_printer.h"

#include <QStringList>

// One inline node as a short text, for tables of expected parses:
//   "a"            plain run
//   BIU"a"{_a_}    flags (Code, Bold, Italic, Strike-through, Highlight, Underscore family),
//                  then the Markdown source in braces when it differs from the text
//   link[a|b]      complete link (label | url); partial[a|] when incomplete
//   ref[a|r]       reference link (label | identifier)
//   img[alt|source|width|height], video[...], audio[...]; math[x]
inline QString mkDescribeInlineNode(const MkNode &node)
{
    // An absent size gives an empty field, not a dropped one: an image with alt a, source b, width
    // 320 and no height reads img[a|b|320|].
    const auto dimension = [](std::optional<double> value) {
        return value ? QString::number(*value) : QString();
    };
    // The order of the casts counts: a cast also succeeds for derived classes, so a class has to
    // be tested before any class it derives from.
    if (const auto *media = dynamic_cast<const MkInlineMediaNode *>(&node)) {
        return (media->kind() == MkMediaKind::video ? QStringLiteral("video[")
                                                     : QStringLiteral("audio["))
            + media->alt() + u'|' + media->source() + u'|' + dimension(media->width()) + u'|'
            + dimension(media->height()) + u']';
    }
    if (const auto *image = dynamic_cast<const MkInlineImageNode *>(&node)) {
        return QStringLiteral("img[") + image->alt() + u'|' + image->source() + u'|'
            + dimension(image->width()) + u'|' + dimension(image->height()) + u']';
    }
    if (const auto *math = dynamic_cast<const MkInlineMathNode *>(&node)) {
        return QStringLiteral("math[") + math->tex() + u']';
    }
    if (const auto *reference = dynamic_cast<const MkInlineReferenceLinkNode *>(&node)) {
        return QStringLiteral("ref[") + reference->storedText() + u'|'
            + reference->referenceIdentifier() + u']';
    }
    if (const auto *link = dynamic_cast<const MkInlineLinkNode *>(&node)) {
        return (link->isComplete() ? QStringLiteral("link[") : QStringLiteral("partial["))
            + link->storedText() + u'|' + link->url() + u']';
    }
    if (const auto *run = dynamic_cast<const MkInlineTextNode *>(&node)) {
        // Flags come out in this fixed order whatever the nesting in the source, so a bold and
        // italic run starts with BI, not IB.
        QString flags;
        if (run->isCode()) flags += u'C';
        if (run->isBold()) flags += u'B';
        if (run->isItalic()) flags += u'I';
        if (run->isStrikethrough()) flags += u'S';
        if (run->isHighlight()) flags += u'H';
        if (run->emphasisMarkerFamily() == MkInlineEmphasisMarkerFamily::underscore) flags += u'U';
        QString described = flags + u'"' + run->text() + u'"';
        if (run->textSource().markdown() != run->text()) {
            described += u'{' + run->textSource().markdown() + u'}';
        }
        return described;
    }
    // Reached by a node that matches no cast above, so an unexpected kind shows up in the
    // comparison.
    return QStringLiteral("node");
}

inline QString mkDescribeInlineNodes(const QList<MkNode::Ptr> &nodes)
{
    // An empty list gives an empty string, and a single node gets no " + ".
    QStringList parts;
    for (const auto &node : nodes) {
        parts.append(mkDescribeInlineNode(*node));
    }
    return parts.join(QStringLiteral(" + "));
}
