/*
 * Checks reading of large generated notes: blocks parsed lazily must, once materialised, equal a
 * full parse and be written back as they were read. Pending blocks point into the note's own text,
 * and the tests compare addresses to show this, then check that copies handed out do not drag the
 * note's size along. The outline kept beside a pending source is compared with a fresh scan of
 * that source. The remaining tests hold a quick test against a slower counterpart (list item
 * lines, table cell counts) and follow source offsets through materialising and an edit.
 */
#include "bench/support/mk_huge_note.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_shared_text_slice.h"

#include <gtest/gtest.h>

namespace {

using Codec = MkMarkdownDocumentCodec;

// The pointers do not own their blocks, so the document must outlive the list. Blocks sit two
// levels below the root, under sections, and come out in document order.
QList<MkNode *> topBlockPointers(const MkDocument &document)
{
    QList<MkNode *> blocks;
    for (const MkNode::Ptr &section : document.root()->children()) {
        for (const MkNode::Ptr &block : section->children()) {
            blocks.append(block.get());
        }
    }
    return blocks;
}

TEST(MkHugeNoteTest, SameOptionsGiveTheSameBytesAndTheAskedBlocks)
{
    // 400 blocks have 399 gaps of one blank line. Trimming first matters: the note's final line
    // end would otherwise add one more empty piece to the split.
    const QByteArray first = mkGenerateHugeNote({.blocks = 400, .seed = 3});
    EXPECT_EQ(first, mkGenerateHugeNote({.blocks = 400, .seed = 3}));
    EXPECT_NE(first, mkGenerateHugeNote({.blocks = 400, .seed = 4}));
    // Blocks are separated by one blank line and hold none themselves.
    EXPECT_EQ(first.trimmed().split('\n').count(QByteArray()), 399);

    // A size target may be overshot by less than 5,000 bytes here. Sharing the first 1,000 bytes
    // with the 400-block note of the same seed shows that the limit decides where the text stops,
    // not how it begins.
    const QByteArray sized = mkGenerateHugeNote({.bytes = 50'000, .seed = 3});
    EXPECT_GE(sized.size(), 50'000);
    EXPECT_LT(sized.size(), 55'000);
    EXPECT_TRUE(sized.startsWith(first.left(1000)));
}

TEST(MkHugeNoteTest, NoteHoldsEveryKindOfBlock)
{
    const auto blocks =
        Codec::parseNodes(QString::fromUtf8(mkGenerateHugeNote({.blocks = 400, .seed = 1})));
    // Kinds are told apart by dynamic type name. A heading is a paragraph node with a level, so it
    // needs a name of its own; otherwise a note without headings would pass as long as it had
    // plain paragraphs.
    QSet<QByteArray> kinds;
    for (const MkNode::Ptr &block : blocks) {
        const MkNode &node = *block;
        const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
        kinds.insert(paragraph && paragraph->headingLevel() ? QByteArray("heading")
                                                            : QByteArray(typeid(node).name()));
    }
    for (const char *kind : {typeid(MkParagraphNode).name(), typeid(MkListNode).name(),
                             typeid(MkCodeBlockNode).name(), typeid(MkTableNode).name(),
                             typeid(MkQuoteNode).name(), typeid(MkHorizontalRuleNode).name(),
                             typeid(MkTocNode).name(), "heading"}) {
        EXPECT_TRUE(kinds.contains(kind)) << kind;
    }
}

TEST(MkHugeNoteReadTest, MaterialisingEveryBlockGivesTheFullParse)
{
    const QString text = QString::fromUtf8(mkGenerateHugeNote({.blocks = 300, .seed = 7}));
    const auto document = MkDocument::fromMarkdown(text, std::nullopt);
    // These pointers are taken before materialising and used after it, which works because a block
    // is read into its existing node instead of being replaced in its section.
    const QList<MkNode *> lazy = topBlockPointers(*document);
    const QList<MkNode::Ptr> full = Codec::parseNodes(text);
    // Stops here on a differing count, since the loop uses one index for both lists.
    ASSERT_EQ(lazy.size(), full.size());
    for (qsizetype index = 0; index < lazy.size(); ++index) {
        document->ensureNodeMaterialized(*lazy.at(index));
        ASSERT_EQ(mkStd(mkDumpTree(*lazy.at(index))), mkStd(mkDumpTree(*full.at(index))))
            << "block " << index;
    }
    // Nothing was edited: the note is written back as read (less the final line end).
    EXPECT_EQ(document->exportSource(), text.chopped(1));
}

TEST(MkHugeNoteReadTest, LazyBlocksShareTheNoteTextAndHandOutCopiesOfTheirOwn)
{
    const QString text = QString::fromUtf8(mkGenerateHugeNote({.blocks = 50, .seed = 2}));
    const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(text);
    // The address range of the note's characters. `text` is neither changed nor dropped while the
    // blocks are looked at, so the range stays good for the comparisons below.
    const QChar *begin = text.constData();
    const QChar *end = begin + text.size();
    qsizetype lazyBlocks = 0;
    for (const MkNode::Ptr &block : blocks) {
        const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
        // A list merged from runs apart holds a text of its own.
        if (!lazy || !lazy->lazyMarkdownView() || dynamic_cast<const MkListNode *>(block.get())) {
            continue;
        }
        ++lazyBlocks;
        const QStringView source = *lazy->lazyMarkdownView();
        // Lying wholly inside the range means the source is a part of the note's own buffer; an
        // equal text held elsewhere would fail.
        EXPECT_TRUE(source.data() >= begin && source.data() + source.size() <= end);
        // A copy handed out grows like any string of its size, not like the note around it.
        QString copy = *lazy->lazyMarkdown();
        // Appending forces the copy to own its storage. For a copy of 10 characters the size is
        // then 11 and the capacity must stay below 2 * 11 + 64 = 86, however long the note is.
        copy.append(QStringLiteral("!"));
        EXPECT_EQ(copy, source.toString() + u'!');
        EXPECT_LT(copy.capacity(), 2 * copy.size() + 64);
    }
    // Guards against a loop that skips its way to success: of the 50 blocks more than 20 must have
    // been checked.
    EXPECT_GT(lazyBlocks, 20);
}

// Every lazy block's outline, as the reader recorded it, against its source read again.
void expectOutlinesDescribeTheirSources(const QString &markdown, qsizetype expectedLazyBlocks = 0)
{
    // Counts the blocks that had a pending source. An expected count of 0 means "not stated" and
    // turns the final comparison off, as the generated note at the end of the next test needs.
    qsizetype outlined = 0;
    for (const MkNode::Ptr &block : Codec::parseNodesLazy(markdown)) {
        const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
        if (!lazy || !lazy->lazyMarkdownView()) {
            continue;
        }
        const QStringView source = *lazy->lazyMarkdownView();
        const std::optional<MkLazyMarkdownOutline> outline = lazy->lazyMarkdownOutline();
        // A failed ASSERT leaves only this helper, so the caller still goes on to its next text.
        ASSERT_TRUE(outline) << mkStd(source.toString());
        EXPECT_EQ(outline->lineFeeds, source.count(u'\n')) << mkStd(source.toString());
        EXPECT_EQ(outline->mayHoldImage, source.contains(u"![")) << mkStd(source.toString());
        EXPECT_EQ(outline->mayHoldImageHeight, source.contains(u"height="))
            << mkStd(source.toString());
        ++outlined;
    }
    if (expectedLazyBlocks > 0) {
        EXPECT_EQ(outlined, expectedLazyBlocks) << mkStd(markdown);
    }
}

TEST(MkHugeNoteReadTest, LazyBlocksKeepAnOutlineOfTheirSource)
{
    // The count tells how many pending blocks the text must give, so a case cannot pass by having
    // nothing to check.
    struct Case
    {
        const char16_t *markdown;
        qsizetype lazyBlocks;
    };
    // Several cases put the two halves of a mark on different sides of a border. In "!\n[not an
    // image](p.png)" the mark and the bracket belong to two paragraphs, so neither may claim an
    // image. In "1234567![a](b)" the "!" is at index 7 and the "[" at index 8, and in the height
    // case "height=" starts at index 31 of its line. Near misses such as "height = 3" must not
    // count as a height.
    const QList<Case> cases{
        {u"![a](p.png) and text", 1},
        {u"!\n[not an image](p.png)", 2},
        {u"one!\n\n[two](x) ![", 2},
        {u"- a\n- ![b](c)\n\n\n- d", 1},
        // Runs apart by blank lines of spaces: the list's text is put together, not a slice.
        {u"- a\n  \n- b\n \n\n- ![c](d)", 1},
        {u"1. a\n\n2. b\n3. c", 1},
        {u"> quoted\n> ![x](y)\n\nafter", 2},
        {u"| a | b |\n| --- | --- |\n| ![x](y) | z |", 1},
        {u"```\ncode ![x](y)\n\nmore\n```\ntail", 2},
        {u"a\r\n![b](c)\r\n\r\n```\r\nx\r\n```", 3},
        {u"\uFEFF![a](b)\n# heading ![c](d)\n---\n[TOC]", 1},
        // An exclamation mark ending one chunk of eight characters and a bracket starting the
        // next.
        {u"1234567![a](b) 12345678!![c](d)", 1},
        {u"123456789012345![a](b)\n1234567890123456789012345678901height=", 2},
        {u"1234567890123456789012345678901!\n[a](b) height", 2},
        {u"![a](p.png#height=20)\nheight = 3\nx=1 height\n![b](q.png#width=2)", 4},
        {u"- a\n- ![b](c#height=4)\n\n- d", 1},
    };
    for (const Case &c : cases) {
        expectOutlinesDescribeTheirSources(QString::fromUtf16(c.markdown), c.lazyBlocks);
    }
    // No count is given for the generated note; its part is to bring many mixed blocks, not a
    // known number.
    expectOutlinesDescribeTheirSources(
        QString::fromUtf8(mkGenerateHugeNote({.blocks = 2000, .seed = 11})));
}

TEST(MkHugeNoteReadTest, AnOutlineLastsOnlyAsLongAsItsSource)
{
    const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(QStringLiteral("a ![b](c)\nd"));
    MkLazyMarkdownBlock *lazy = blocks.constFirst()->lazyMarkdownBlock();
    ASSERT_TRUE(lazy->lazyMarkdownOutline());
    // "a ![b](c)" has no line feed, may hold an image and has no height, hence 0, true, false. The
    // "d" on the next line is a block of its own and adds nothing.
    EXPECT_EQ(*lazy->lazyMarkdownOutline(), (MkLazyMarkdownOutline{0, true, false}));
    // A new source drops the old outline, because its values would now describe another text. The
    // outline set next fits "other\ntext": one line feed, no image.
    lazy->setLazyMarkdown(QStringLiteral("other\ntext"));
    EXPECT_FALSE(lazy->lazyMarkdownOutline());
    lazy->setLazyMarkdownOutline({1, false});
    EXPECT_EQ(*lazy->lazyMarkdownOutline(), (MkLazyMarkdownOutline{1, false}));
    // Taking the source away takes the outline with it.
    lazy->takeLazyMarkdown();
    EXPECT_FALSE(lazy->lazyMarkdownOutline());
    // Without a pending source there is nothing to describe.
    lazy->setLazyMarkdownOutline({1, false});
    EXPECT_FALSE(lazy->lazyMarkdownOutline());
}

TEST(MkSharedTextSliceTest, SliceSharesAndDetachedCopyIsExact)
{
    const QString text = QStringLiteral("alpha beta gamma").repeated(100);
    // Counting from 0, "alpha " fills indexes 0 to 5, so four characters from index 6 are "beta".
    // The equal address below shows that no characters were copied.
    const QString slice = mkSharedTextSlice(text, 6, 4);
    EXPECT_EQ(slice, QStringLiteral("beta"));
    EXPECT_EQ(slice.constData(), text.constData() + 6);
    const QString detached = mkDetachedSlice(slice);
    EXPECT_EQ(detached, QStringLiteral("beta"));
    // A different address means the copy no longer leans on the long text's buffer.
    EXPECT_NE(detached.constData(), slice.constData());
    // An ordinary string is handed on as it is.
    const QString plain = QStringLiteral("plain text") + QString::number(7);
    // The same address proves that a string which is no slice is not copied needlessly.
    EXPECT_EQ(mkDetachedSlice(plain).constData(), plain.constData());
    // Out-of-range parts are clamped, as QString::mid does.
    EXPECT_EQ(mkSharedTextSlice(text, text.size() - 3, 99), QStringLiteral("mma"));
    // The start is moved up from -5 to 0 while the length stays 5, which gives the first five
    // characters.
    EXPECT_EQ(mkSharedTextSlice(text, -5, 5), QStringLiteral("alpha"));
}

TEST(MkMarkdownBlockLinesTest, ListItemTestAgreesWithTheListPattern)
{
    // Border cases of the marker: no space after it, a tab instead of a space, nine against ten
    // digits, a marker with nothing behind it, and Unicode spaces and line separators before,
    // inside and after it.
    const QStringList lines{
        QStringLiteral("- a"),        QStringLiteral("-a"),          QStringLiteral("  * b"),
        QStringLiteral("+\tc"),       QStringLiteral("1. x"),        QStringLiteral("123456789) y"),
        QStringLiteral("1234567890. z"), QStringLiteral("1.x"),      QStringLiteral("a. b"),
        QStringLiteral("- "),         QStringLiteral("-"),           QStringLiteral("   "),
        QStringLiteral(""),           QStringLiteral("- a\u2028b"),  QStringLiteral("-\u2028 b"),
        QStringLiteral("\u3000- c"),  QStringLiteral("-\u0085c"),    QStringLiteral("- [x] done"),
        QStringLiteral("--- "),       QStringLiteral("1) "),         QStringLiteral("#. no"),
    };
    for (const QString &line : lines) {
        // The two ways only have to agree; the expected answer is not written down per line. A
        // change to the list pattern therefore needs the same change in the quick test.
        EXPECT_EQ(mkIsListItemLine(line), MkMarkdownListCodec::matchListItem(line).has_value())
            << mkStd(line);
    }
    // As before, a line that starts with U+0085 is no list item.
    EXPECT_FALSE(mkIsListItemLine(QStringLiteral("\u0085- c")));
}

TEST(MkMarkdownTableCodecTest, CountingCellsAgreesWithSplitting)
{
    // The rows mix what makes a "|" hard to judge: escapes, doubled backslashes before it, code
    // and math spans, spans left open, a missing outer pipe, and a character outside the basic
    // plane, which takes two UTF-16 units.
    const QStringList rows{
        QStringLiteral("| a | b |"),      QStringLiteral("a | b"),          QStringLiteral("|a|"),
        QStringLiteral("| a \\| b |"),    QStringLiteral("| `a|b` | c |"), QStringLiteral("| $x|y$ |"),
        QStringLiteral("| a \\\\| b |"),  QStringLiteral("| a |\\"),        QStringLiteral("|"),
        QStringLiteral("  | a | b |  "), QStringLiteral("| a \\|"),        QStringLiteral("||||"),
        QStringLiteral("| `a | b"),       QStringLiteral("| $a | b"),       QStringLiteral("| a \\$ | b |"),
        QStringLiteral("| \\` | `b|c` |"), QStringLiteral("| ``|`` | d |"), QStringLiteral("| ä | \U0001D11E | ~ |"),
        QStringLiteral("| `a` $b|c$ \\\\| e |"), QStringLiteral("| a \\"),
    };
    for (const QString &row : rows) {
        // Counting must follow the same rules as splitting without building the cells, so the
        // split list's size is the measure.
        EXPECT_EQ(MkMarkdownTableCodec::countTableRowCells(row),
                  MkMarkdownTableCodec::splitTableRowCells(row).size())
            << mkStd(row);
    }
}

TEST(MkMdDocumentProcessorSpansTest, OffsetsFollowEditsAndMaterialisation)
{
    const auto document = MkDocument::fromMarkdown(QStringLiteral("a\n\n- x\n- y"), std::nullopt);
    MkMdDocumentProcessor &processor = *MkMdDocumentProcessor::shared();
    const auto &root = *document->root();
    const QList<MkNode *> blocks = topBlockPointers(*document);
    ASSERT_EQ(blocks.size(), 2);
    MkNode &paragraph = *blocks.at(0);
    MkNode &list = *blocks.at(1);
    // In "a\n\n- x\n- y" the paragraph takes index 0 and the separator 1 and 2, so the list starts
    // at 3.
    EXPECT_EQ(processor.sourceOffsetForBlockPosition(root, list, 0), 3);

    // Materialising swaps children silently; the list items get spans at once.
    document->ensureNodeMaterialized(list);
    ASSERT_EQ(list.childCount(), 2);
    // "- x\n" fills indexes 3 to 6, which puts the second item at 7.
    EXPECT_EQ(processor.sourceOffsetForBlockPosition(root, *list.childAt(1), 0), 7);

    // An edit before the list moves every later offset.
    document->ensureNodeMaterialized(paragraph);
    auto &run = static_cast<MkTextNode &>(*paragraph.childAt(0));
    run.setText(QStringLiteral("abc"));
    // "a" became "abc", two characters more, so 7 becomes 9.
    EXPECT_EQ(processor.sourceOffsetForBlockPosition(root, *list.childAt(1), 0), 9);
    // The way back: offset 10 is the space after the second item's "-", inside the span that
    // starts at 9, so the position must name that item.
    const auto position = processor.blockPositionForSourceOffset(root, 10);
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->node().get(), list.childAt(1).get());
}

} // namespace
