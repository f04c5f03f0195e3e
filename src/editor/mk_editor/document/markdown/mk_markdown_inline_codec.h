#pragma once

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_range.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/markdown/mk_parsed_inline_image_markdown.h"
#include "editor/mk_editor/document/markdown/mk_parsed_inline_link_markdown.h"
#include "editor/mk_editor/document/markdown/mk_parsed_inline_reference_link_markdown.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class MkRichTextNode;

// The inline nodes of a stretch of one line, and where the next stretch starts (the line's
// length after the last).
struct MkParagraphInlineWindow
{
    QList<MkNode::Ptr> nodes;
    qsizetype end = 0;
};

// Reads one line of inline Markdown (a paragraph, heading, list item or table cell) into inline
// nodes and writes inline nodes back, and offers the scanners the editor's syntax views and
// commands share: code and math spans, escapes, and the link, reference-link and image matchers.
//
// The grammar is flat: a line is a sequence of plain runs, styled runs (bold, italic, both,
// strike-through, highlight, code), links, reference links, images or media and formulas; styled
// runs do not nest. Every node made gets a new id; nothing here keeps state.
class MkMarkdownInlineCodec
{
public:
    MkMarkdownInlineCodec() = delete;

    // Never empty: the empty line gives one empty plain run.
    static QList<MkNode::Ptr>
    parseParagraphInlineNodes(const QString &line,
                              const MkContents &contents = MkMdContents::instance());
    static QList<MkNode::Ptr>
    parseParagraphInlineNodes(const MkMarkdownInlineLineContext &line,
                              const MkContents &contents = MkMdContents::instance());

    // The nodes of line[from, end), where `end` is the first offset at or after `until` at
    // which the read of the whole line has just finished a node and holds no plain text, or the
    // line's end when there is none. `from` is 0 or the end of the window before: read window
    // after window, a line gives the very nodes of one whole read, since no inline construct
    // and no plain run crosses a window's end. A long line can so be read a piece at a time.
    static MkParagraphInlineWindow
    parseParagraphInlineWindow(const MkMarkdownInlineLineContext &line, qsizetype from,
                               qsizetype until,
                               const MkContents &contents = MkMdContents::instance());

    // The text plainTextForParagraphChildren gives for the line's nodes, read without making
    // any.
    static QString plainTextForParagraphLine(const QString &line);
    // The same text appended to `text`, the line read where it lies without a copy.
    static void appendPlainTextForParagraphLine(QStringView line, QString &text);
    // Images, media and formulas stand as U+FFFC; incomplete links as their Markdown.
    static QString plainTextForParagraphChildren(const QList<MkNode::Ptr> &children);
    // The inline Markdown of a paragraph, list item or table cell (without a heading's or list
    // item's prefix); its text when it has no children.
    static QString exportParagraphMarkdown(const MkRichTextNode &node);
    static QString wrapFormattedText(const QString &text, bool bold, bool italic, bool code,
                                     MkInlineEmphasisMarkerFamily family =
                                         MkInlineEmphasisMarkerFamily::asterisk,
                                     bool strikethrough = false, bool highlight = false);

    static QList<MkMarkdownInlineCodeRange> inlineCodeRanges(const QString &line);
    // Dollars inside the code ranges open nothing; the code ranges are computed when not given.
    static QList<MkMarkdownInlineMathRange>
    inlineMathRanges(const QString &line,
                     const std::optional<QList<MkMarkdownInlineCodeRange>> &codeRanges =
                         std::nullopt);

    // A text of exactly one ASCII punctuation character.
    static bool isMarkdownEscapableCharacter(const QString &text);
    // An escapable character after an odd number of backslashes, not at index 0.
    static bool isMarkdownCharacterEscaped(const QString &text, qsizetype index);

    static std::optional<MkParsedInlineLinkMarkdown> matchInlineLinkMarkdown(const QString &text,
                                                                             qsizetype offset);
    static std::optional<MkParsedInlineLinkMarkdown>
    matchInlineLinkMarkdown(const MkMarkdownInlineLineContext &line, qsizetype offset);
    // Every inline link of a line, left to right; the search goes on after each link's end, so
    // links never overlap. One line context serves all attempts, so the scan stays linear.
    static QList<MkParsedInlineLinkMarkdown> inlineLinks(const QString &line);
    static std::optional<MkParsedInlineReferenceLinkMarkdown>
    matchInlineReferenceLinkMarkdown(const QString &text, qsizetype offset);
    static std::optional<MkParsedInlineReferenceLinkMarkdown>
    matchInlineReferenceLinkMarkdown(const MkMarkdownInlineLineContext &line, qsizetype offset);
    static std::optional<MkParsedInlineImageMarkdown> matchInlineImageMarkdown(const QString &text,
                                                                               qsizetype offset);
    static std::optional<MkParsedInlineImageMarkdown>
    matchInlineImageMarkdown(const MkMarkdownInlineLineContext &line, qsizetype offset);
    // The images matchInlineImageMarkdown finds in a line, left to right, each search going on
    // after the last image's end (or past a "![" that starts none), until `visit` returns false.
    // For callers that need no texts, such as height estimates: linear in the line, and nothing
    // is allocated beyond the line's code and math spans.
    static void
    forEachInlineImageExtent(QStringView line,
                             const std::function<bool(const MkInlineImageExtent &)> &visit);
    // The "width=" and "height=" parameters of an image source, as matchInlineImageMarkdown
    // reads them.
    static MkInlineImageSize inlineImageSourceSize(QStringView source);
};
