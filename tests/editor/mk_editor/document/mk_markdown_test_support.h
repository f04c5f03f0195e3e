/*
 * Gives tests two text views of a block tree. mkDescribeBlock writes a compact form for expected
 * values typed by hand and marks Markdown that is still unparsed, while mkDumpTree walks a subtree
 * and writes more fields per node, for comparing two trees with each other. Both show separators
 * through mkVisibleText, and both recurse: the first into quotes, the second into each child.
 */
#pragma once

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"

#include <QStringList>

#include <string>
#include <typeinfo>

// The first inline text run at or under the node, depth first; none when it holds none.
inline std::shared_ptr<MkInlineTextNode> mkFirstInlineTextRun(const MkNode::Ptr &node)
{
    // The node itself is tested before its children, so a run passed in is returned at once. The
    // pointer must not be null, since its children are read next.
    if (auto run = std::dynamic_pointer_cast<MkInlineTextNode>(node)) {
        return run;
    }
    for (const auto &child : node->children()) {
        if (auto run = mkFirstInlineTextRun(child)) {
            return run;
        }
    }
    return nullptr;
}

// Line ends shown as "\n", so a failing comparison stays on one line.
inline QString mkVisibleText(QString text)
{
    text.replace(QLatin1String("\r"), QLatin1String("\\r"));
    text.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return text;
}

inline std::string mkStd(const QString &text)
{
    return text.toStdString();
}

// One block in a short notation: P:text, H2:text, L[items], Q{blocks}, C(lang:code), T[cells],
// TOC, HR; "~text" for a block whose Markdown is still unparsed; the separator in front as
// <sep>.
inline QString mkDescribeBlock(const MkNode &block)
{
    QString description;
    // An empty separator still shows as <>, which tells it apart from no separator at all.
    if (block.separatorBefore()) {
        description += QLatin1Char('<') + mkVisibleText(*block.separatorBefore())
            + QLatin1Char('>');
    }
    const MkLazyMarkdownBlock *lazy = block.lazyMarkdownBlock();
    // The tilde is added even when the unparsed Markdown is an empty string, so an empty pending
    // below means that nothing is left unparsed.
    const QString pending =
        lazy && lazy->lazyMarkdown() ? QLatin1Char('~') + mkVisibleText(*lazy->lazyMarkdown())
                                     : QString();
    if (const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&block)) {
        const QString kind = paragraph->headingLevel()
                                 ? QStringLiteral("H") + QString::number(*paragraph->headingLevel())
                                 : QStringLiteral("P");
        // For heading level 2, parsed text Title gives H2:Title and unparsed text Title gives
        // H2~Title.
        return description + kind
            + (pending.isEmpty() ? QLatin1Char(':') + paragraph->text() : pending);
    }
    if (!pending.isEmpty()) {
        // Only the kind and the raw Markdown are shown, because an unparsed block has no parsed
        // content to describe yet. T is the fallback for whatever is not a list, quote or code
        // block, not a test for a table.
        const char *kind = dynamic_cast<const MkListNode *>(&block)    ? "L"
            : dynamic_cast<const MkQuoteNode *>(&block)                ? "Q"
            : dynamic_cast<const MkCodeBlockNode *>(&block)            ? "C"
                                                                       : "T";
        return description + QLatin1String(kind) + pending;
    }
    if (dynamic_cast<const MkListNode *>(&block)) {
        QStringList items;
        for (const auto &child : block.children()) {
            // An item is shown as its own Markdown, not described block by block, so nested
            // content appears as written.
            items.append(child->markdownText());
        }
        return description + QStringLiteral("L[") + items.join(QLatin1Char('|')) + QLatin1Char(']');
    }
    if (dynamic_cast<const MkQuoteNode *>(&block)) {
        QStringList children;
        for (const auto &child : block.children()) {
            // Nested blocks use the same notation, separators included: two paragraphs a and b
            // without separators give Q{P:a P:b}.
            children.append(mkDescribeBlock(*child));
        }
        return description + QStringLiteral("Q{") + children.join(QLatin1Char(' ')) +
               QLatin1Char('}');
    }
    if (const auto *code = dynamic_cast<const MkCodeBlockNode *>(&block)) {
        // No language and an empty language look the same here, as in C(:x); mkDumpTree tells them
        // apart.
        return description + QStringLiteral("C(") + code->language().value_or(QString())
            + QLatin1Char(':') + mkVisibleText(code->storedText()) + QLatin1Char(')');
    }
    if (dynamic_cast<const MkTableNode *>(&block)) {
        QStringList rows;
        for (const auto &row : block.children()) {
            QStringList cells;
            for (const auto &cell : row->children()) {
                // The cast is unchecked, so the children of a row must be text nodes. Two rows of
                // two cells read T[a,b|c,d].
                cells.append(static_cast<const MkTextNode &>(*cell).text());
            }
            rows.append(cells.join(QLatin1Char(',')));
        }
        return description + QStringLiteral("T[") + rows.join(QLatin1Char('|')) + QLatin1Char(']');
    }
    if (dynamic_cast<const MkTocNode *>(&block)) {
        return description + QStringLiteral("TOC");
    }
    if (dynamic_cast<const MkHorizontalRuleNode *>(&block)) {
        return description + QStringLiteral("HR");
    }
    return description + QStringLiteral("?");
}

inline std::string mkDescribeBlocks(const QList<MkNode::Ptr> &blocks)
{
    QStringList described;
    for (const auto &block : blocks) {
        described.append(mkDescribeBlock(*block));
    }
    return described.join(QLatin1Char(' ')).toStdString();
}

// The whole subtree without ids: class, separator, text, Markdown and the fields that make each
// kind, one line per node, indented by depth. Two trees are the same up to node ids when their
// dumps are equal.
inline QString mkDumpTree(const MkNode &node, int depth = 0)
{
    // For a reference to a polymorphic object typeid gives the dynamic class. The spelling of its
    // name depends on the compiler, so compare dumps with each other, not with fixed text.
    QString line = QString(depth * 2, QLatin1Char(' ')) + QLatin1String(typeid(node).name());
    if (node.separatorBefore()) {
        line += QStringLiteral(" sep=") + mkVisibleText(*node.separatorBefore());
    }
    if (const auto *text = dynamic_cast<const MkTextNode *>(&node)) {
        line += QStringLiteral(" text=") + mkVisibleText(text->storedText());
    }
    if (const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node)) {
        line += QStringLiteral(" level=")
            + (paragraph->headingLevel() ? QString::number(*paragraph->headingLevel()) : QString());
    }
    if (const auto *code = dynamic_cast<const MkCodeBlockNode *>(&node)) {
        // A missing language prints a dash and an empty one prints nothing, so the two differ in
        // the dump.
        line += QStringLiteral(" language=") + code->language().value_or(QStringLiteral("-"));
    }
    if (const auto *item = dynamic_cast<const MkListItemNode *>(&node)) {
        // Absent values leave their field empty: level 1 with number 3 and no task state reads
        // item=1/3/, while an unchecked task at level 0 without a number reads item=0//0.
        line +=
            QStringLiteral(" item=%1/%2/%3")
                .arg(item->level())
                .arg(item->orderedNumber() ? QString::number(*item->orderedNumber()) : QString())
                .arg(item->taskChecked() ? QString::number(*item->taskChecked()) : QString());
    }
    if (const auto *run = dynamic_cast<const MkInlineTextNode *>(&node)) {
        // The flags print as 1 or 0 in the order bold, italic, code, strike-through, highlight, so
        // bold and italic gives 11000. This order differs from the letters of
        // mkDescribeInlineNode.
        line += QStringLiteral(" flags=%1%2%3%4%5")
                    .arg(run->isBold())
                    .arg(run->isItalic())
                    .arg(run->isCode())
                    .arg(run->isStrikethrough())
                    .arg(run->isHighlight());
    }
    line += QStringLiteral(" md=") + mkVisibleText(node.markdownText()) + QLatin1Char('\n');
    // Children follow their parent in document order, so a reordering changes the dump. A
    // grandchild of the starting node is indented by four spaces.
    for (const auto &child : node.children()) {
        line += mkDumpTree(*child, depth + 1);
    }
    return line;
}
