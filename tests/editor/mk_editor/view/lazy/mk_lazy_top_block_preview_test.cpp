/*
 * Builds real previews for top blocks, lays them out, paints them into images and compares pixels,
 * rectangles and text with the expected style. Most tests go through the fixture: it opens
 * markdown in a node view tree, has the root view build a bounds reporter around the preview,
 * attaches that to a render owner and lays it out. The later tests follow the reporter itself,
 * which sends its rectangle from a scheduled frame. Frames run only when a test pumps the manual
 * scheduler, so what is pending and what has been reported can be told apart.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_top_block_preview.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_bounds_reporter.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_selection_painter.h"
#include "editor/mk_editor/view/lazy/mk_raw_markdown_block_preview.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_section_node_views.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_entry_box.h"
#include "foundation/mk_text.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Whether a pixel is ink of the text rather than the background it was painted on.
bool isInk(QRgb pixel, QRgb background)
{
    // Sums the distance over three channels, so faint smoothing at glyph edges does not count. The
    // light border colour 0xDFE2E5 is 32 + 29 + 26 = 87 away from white and is not ink, while the
    // quote bar 0xCBD0D6 is 52 + 47 + 41 = 140 away and is.
    return qAbs(qRed(pixel) - qRed(background)) + qAbs(qGreen(pixel) - qGreen(background))
               + qAbs(qBlue(pixel) - qBlue(background))
           > 120;
}

// Ink pixels inside a rectangle of the image.
int inkIn(const QImage &image, const QRect &rect, QRgb background = kWhite)
{
    int count = 0;
    // Clipping to the image keeps pixel() in range. QRect's bottom() and right() are the last
    // pixels inside, hence the <= in the loops, and an empty overlap counts 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += isInk(image.pixel(x, y), background) ? 1 : 0;
    }
    return count;
}

// Goes column by column, so the first hit is the smallest x whatever its row. Gives no value when
// the rectangle has no ink, which callers must check before reading it.
std::optional<int> leftmostInk(const QImage &image, const QRect &rect, QRgb background = kWhite)
{
    const QRect area = rect.intersected(image.rect());
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (isInk(image.pixel(x, y), background))
                return x;
        }
    }
    return std::nullopt;
}

// Holds everything a preview needs to live outside a window: a frame scheduler, a document tree
// with its root view and a render owner.
class LazyTopBlockPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pixel checks depend on glyph shapes and widths, so without the pinned font the test
        // stops here.
        ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans";
    }

    // The preview of a top block of `markdown`, laid out `width` wide and `height` high at the
    // top-left of the viewport.
    std::shared_ptr<LazyTopBlockPreview> previewOf(const QString &markdown, double width,
                                                   double height, qsizetype block = 0,
                                                   const MkDocumentScope &scope = {})
    {
        tree.open(markdown, scope, false);
        tree.layOut();
        return previewFor(tree.blocks.at(block), width, height);
    }

    std::shared_ptr<LazyTopBlockPreview> previewFor(const MkNode::Ptr &block, double width,
                                                    double height)
    {
        // The root view returns the reporter as a plain box, and the cast relies on the reporter
        // being the outermost one. The null last argument means there is no earlier box to reuse.
        auto reporter = std::static_pointer_cast<LazyPreviewBoundsReporter>(
            MkDocumentRootSectionNodeViews::buildTopBlockPreview(*tree.rootView, tree.context,
                                                                 block, height, nullptr));
        reporters.push_back(reporter);
        reporter->attachAsRoot(owner);
        // Height is left unbounded: the preview takes its height from the value given at build
        // time and its width from the maximum here.
        reporter->layout(MkBoxConstraints{0, width, 0, MkBoxConstraints::kInfinity});
        return std::static_pointer_cast<LazyTopBlockPreview>(reporter->child()->shared_from_this());
    }

    static QImage paint(MkRenderBox &box, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(kWhite);
        QPainter painter(&image);
        box.paint(painter, {});
        painter.end();
        // The painter has to let go of the image before it is handed out.
        return image;
    }

    static MkRawMarkdownBlockPreview &rawOf(const LazyTopBlockPreview &preview)
    {
        // Needs a preview that has raw text. A blank block's content is null and must not be
        // passed, and a table of contents has another content type, for which the cast throws.
        return dynamic_cast<MkRawMarkdownBlockPreview &>(*preview.content());
    }

    // The order of these members matters because they are destroyed from the last to the first.
    // The reporters go while the owner and the tree still exist, and the installed scheduler is
    // taken away before the scheduler it refers to.
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler installed{scheduler};
    MkNodeViewTreeFixture tree;
    MkTestRenderOwner owner;
    // Keeps each reporter alive past previewFor(), which returns only the child. A reporter that
    // is destroyed unregisters its node.
    std::vector<std::shared_ptr<LazyPreviewBoundsReporter>> reporters;
};

TEST_F(LazyTopBlockPreviewTest, ALongParagraphShowsItsFirstCharactersOnOneClippedLine)
{
    const QString text = QString(QStringLiteral("word ")).repeated(1000);
    const auto preview = previewOf(text, 400, 300);
    ASSERT_EQ(preview->size(), QSizeF(400, 300));
    MkRawMarkdownBlockPreview &raw = rawOf(*preview);
    // The paragraph has 5 * 1000 characters, and only the first 2400 reach the preview, far more
    // than one 400 px line can show.
    EXPECT_EQ(raw.shownText(), text.left(2400));

    const QImage image = paint(*preview, {400, 300});
    // Body style: 6 px above a 27 px line.
    EXPECT_GT(inkIn(image, QRect(0, 6, 400, 27)), 100);
    // Ink in the last 20 px tells a line cut by the clip from one that was wrapped or ended early.
    EXPECT_GT(inkIn(image, QRect(380, 6, 20, 27)), 0) << "the line runs on to the right edge";
    EXPECT_EQ(inkIn(image, QRect(0, 6 + 27, 400, 300 - 33)), 0) << "nothing below the line";
}

// The whole shown text laid out on one line and drawn where and as the preview draws its text.
QImage mkWholeLineReference(const MkRawMarkdownBlockPreview &raw, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kWhite);
    const LazyPreviewStyle &style = raw.style();
    // The insets are taken off once on every side; this rectangle is both the clip and the origin
    // of the line.
    const QRectF text = raw.contentRect().adjusted(style.horizontalInset, style.verticalInset,
                                                   -style.horizontalInset, -style.verticalInset);
    QString shown = raw.shownText();
    // QTextLayout breaks a line at a line separator and not at a newline. Since only one line is
    // created below, text after the first break is never drawn.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, raw.font());
    QTextOption option;
    // Without this the line would end at the width set below instead of running on to be clipped.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(text.width());
    // The font's ascent and descent are centred in the style's row. Any other rounding or position
    // would shift the glyphs and break the exact comparison.
    const double lineBox = style.fontSize * style.lineHeight;
    line.setPosition(QPointF(0, (lineBox - line.ascent() - line.descent()) / 2));
    layout.endLayout();
    QPainter painter(&image);
    painter.setClipRect(text);
    painter.setPen(QColor::fromRgba(raw.textColor()));
    layout.draw(&painter, text.topLeft());
    return image;
}

TEST_F(LazyTopBlockPreviewTest, AClippedLinePaintsAsTheWholeLineWould)
{
    // Each text is one where cutting a line short could change what stays visible: kerned pairs
    // and possible ligatures, right-to-left words whose visual order depends on their
    // surroundings, and characters that take two code units and must not be split. The variant
    // with a newline puts the break 300 characters in.
    const QString kerned = QStringLiteral("AVAV To fi ffl Wa. ").repeated(150);
    const QString rightToLeft = QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD def ").repeated(200);
    const QString surrogates = QStringLiteral("\U0001D49C x ").repeated(400);
    for (const QString &text : {kerned, kerned.left(300) + QStringLiteral("\n") + kerned,
                                rightToLeft, surrogates}) {
        const auto preview = previewOf(text, 600, 60);
        const MkRawMarkdownBlockPreview &raw = rawOf(*preview);
        // The reference draws text only and no bar, so it can stand in only for a style without a
        // quote.
        ASSERT_EQ(raw.style().quote, false);
        const QImage painted = paint(*preview, {600, 60});
        // Two blank images would also be equal, so the preview must be shown to contain text
        // first.
        EXPECT_GT(inkIn(painted, QRect(0, 0, 600, 60)), 100);
        // The comparison is exact, with no tolerance, so a single shifted or differently shaped
        // glyph fails it.
        EXPECT_EQ(painted, mkWholeLineReference(raw, {600, 60})) << text.left(30).toStdString();
    }
}

TEST_F(LazyTopBlockPreviewTest, ALevelTwoHeadingIsBoldAtItsHeadingSize)
{
    const auto preview = previewOf(QStringLiteral("## A title\n\nBody"), 400, 60);
    const QFont &font = rawOf(*preview).font();
    EXPECT_EQ(font.pixelSize(), 26);
    EXPECT_EQ(font.weight(), QFont::Bold);
    // The marker stays in the text, since a preview shows the markdown source, and the body
    // paragraph is a block of its own.
    EXPECT_EQ(rawOf(*preview).shownText(), QStringLiteral("## A title"));
}

TEST_F(LazyTopBlockPreviewTest, ACodePreviewSitsInItsBorderedBoxAboveItsMargin)
{
    const auto preview = previewOf(QStringLiteral("```\nint main() { return 0; }\n```"), 300, 120);
    MkRawMarkdownBlockPreview &raw = rawOf(*preview);
    EXPECT_EQ(raw.font().families().value(0), kMkInlineCodeFontFamily);
    EXPECT_EQ(raw.font().families().mid(1), kMkInlineCodeFontFamilyFallback);
    // The block is 120 px high and keeps 16 px free below the box, so the box covers rows 0 to 103
    // and its bottom border is row 103.
    const QImage image = paint(*preview, {300, 120});

    EXPECT_EQ(image.pixel(150, 60), 0xFFF5F5F5u) << "the code background";
    EXPECT_EQ(image.pixel(150, 0), 0xFFDFE2E5u) << "the top border";
    EXPECT_EQ(image.pixel(0, 60), 0xFFDFE2E5u) << "the left border";
    EXPECT_EQ(image.pixel(299, 60), 0xFFDFE2E5u) << "the right border";
    EXPECT_EQ(image.pixel(150, 103), 0xFFDFE2E5u) << "the bottom border, 16 px above the bottom";
    EXPECT_EQ(image.pixel(150, 104), kWhite) << "the margin below the box";
    // The border's red is 0xDF, so a value above 0xF0 means that the corner pixel is mostly the
    // white page. Smoothing may tint it, hence no exact colour.
    EXPECT_GT(qRed(image.pixel(0, 0)), 0xF0) << "outside the rounded corner";
    EXPECT_EQ(image.pixel(0, 8), 0xFFDFE2E5u) << "the border below the corner";

    // The rectangle starts inside the border and is compared with the box's own background, so
    // that only glyphs count as ink.
    const std::optional<int> textLeft = leftmostInk(image, QRect(1, 2, 298, 100), 0xFFF5F5F5);
    ASSERT_TRUE(textLeft);
    EXPECT_GE(*textLeft, 16) << "the padding";
    // A glyph may begin a few pixels after its origin, so the ink may start up to 4 px past the 16
    // px padding. The origin itself is checked exactly below.
    EXPECT_LE(*textLeft, 20);
    EXPECT_EQ(raw.textOrigin(), QPointF(16, 16));
}

TEST_F(LazyTopBlockPreviewTest, AQuotePreviewHasItsBarThenAGapBeforeItsGreyText)
{
    const auto preview = previewOf(QStringLiteral("> Quoted words that run on"), 400, 60);
    MkRawMarkdownBlockPreview &raw = rawOf(*preview);
    EXPECT_EQ(raw.textColor(), 0xFF5A5F6Au);
    const QImage image = paint(*preview, {400, 60});
    // The bar fills columns 0 to 4. With the 14 px gap after it, text can start at 5 + 14 = 19 at
    // the earliest.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(image.pixel(x, 30), 0xFFCBD0D6u) << x;
    EXPECT_EQ(image.pixel(5, 30), kWhite);
    EXPECT_EQ(inkIn(image, QRect(5, 0, 14, 60)), 0) << "14 px of gap";
    // Starts at column 5 because the bar is dark enough to count as ink itself.
    const std::optional<int> textLeft = leftmostInk(image, QRect(5, 0, 395, 60));
    ASSERT_TRUE(textLeft);
    EXPECT_GE(*textLeft, 19);
    EXPECT_LE(*textLeft, 22);
}

TEST_F(LazyTopBlockPreviewTest, ABlankBlockIsAnEmptyBoxOfItsHeight)
{
    tree.open(QStringLiteral("Text"), {}, false);
    tree.layOut();
    // This node is not part of the opened document; the tree is opened only to supply the root
    // view and the context. Two spaces count as blank, so no content is made, yet the box still
    // takes up its space.
    const auto blank = std::make_shared<MkParagraphNode>(QStringLiteral("blank"), QStringLiteral("  "));
    const auto preview = previewFor(blank, 300, 40);
    EXPECT_EQ(preview->content(), nullptr);
    EXPECT_EQ(preview->size(), QSizeF(300, 40));
}

TEST_F(LazyTopBlockPreviewTest, ASelectionAcrossPreviewsBlendsOverExactlyItsGridRectangles)
{
    // Blanks inside each text leave places where only the selection colours the pixels.
    const QString first = QStringLiteral("a") + QString(28, QLatin1Char(' ')) + QStringLiteral("b");
    const QString middle = QStringLiteral("c") + QString(18, QLatin1Char(' ')) + QStringLiteral("d");
    const QString last = QStringLiteral("e") + QString(38, QLatin1Char(' ')) + QStringLiteral("f");
    // The texts are 30, 20 and 40 characters long. At 600 px a row holds 60 cells, so each preview
    // is a single row.
    tree.open(first + QStringLiteral("\n\n") + middle + QStringLiteral("\n\n") + last, {}, false);
    tree.layOut();
    const auto markdownAt = [this](qsizetype block, qsizetype offset) {
        return DocumentPosition(tree.blocks.at(block), TextNodePosition(offset),
                                MkPositionAffinity::downstream, OffsetSpace::markdown);
    };
    // Runs from character 10 of the first block to character 20 of the last, so the middle block
    // is covered whole.
    tree.rootViewModel->setSelection(DocumentSelection(markdownAt(0, 10), markdownAt(2, 20)));

    const LazyPreviewStyle body{18, 1.5, 6, 0, 400, false, false};
    const double cell = 0.55 * 18;
    // The highlight is 0x3399FF at 85 / 255, a third, over white: red 17 + 170 = 187, green 51 +
    // 170 = 221, blue 255.
    const QRgb blended = qRgb(0x33 * 85 / 255 + 255 * 170 / 255 + 0, 0x99 * 85 / 255 + 170, 255);
    struct Expected
    {
        qsizetype block;
        qsizetype from;
        qsizetype to;
    };
    // The preview is built after the selection is set and takes its range from the root view. The
    // same range is also given to a painter directly, so the rectangles and the painted pixels are
    // checked separately.
    for (const Expected &expected : {Expected{0, 10, 30}, Expected{1, 0, 20}, Expected{2, 0, 20}}) {
        const auto preview = previewFor(tree.blocks.at(expected.block), 600, 60);
        const QImage image = paint(*preview, {600, 60});
        const QString &text = rawOf(*preview).shownText();
        const QList<QRectF> rects =
            LazyPreviewSelectionPainter(text, DocumentTextRange(expected.from, expected.to), body)
                .selectionRects(600);
        ASSERT_EQ(rects.size(), 1) << expected.block;
        EXPECT_DOUBLE_EQ(rects.first().left(), expected.from * cell) << expected.block;
        EXPECT_DOUBLE_EQ(rects.first().right(), expected.to * cell) << expected.block;
        EXPECT_DOUBLE_EQ(rects.first().top(), 6);
        // In the first block this is x = 12 * 9.9 + 4.95, so pixel 123. It falls among the blanks,
        // where no glyph can disturb the colour.
        EXPECT_DOUBLE_EQ(rects.first().bottom(), 33);
        // A blank inside the range is blended; one outside it stays white.
        const int inside = int((expected.from + 2) * cell + cell / 2);
        const QRgb pixel = image.pixel(inside, 20);
        // Blending may round either way, so red and green may be off by 2. Blue is 255 in both
        // colours and has to match exactly.
        EXPECT_NEAR(qRed(pixel), qRed(blended), 2) << expected.block;
        EXPECT_NEAR(qGreen(pixel), qGreen(blended), 2) << expected.block;
        EXPECT_EQ(qBlue(pixel), 255) << expected.block;
        EXPECT_EQ(image.pixel(int((expected.to + 3) * cell), 20), kWhite) << expected.block;
        EXPECT_EQ(image.pixel(inside, 40), kWhite) << "below the row";
    }

    // Collapsed, or in content space: nothing is highlighted.
    for (const DocumentSelection &selection :
         {DocumentSelection(markdownAt(0, 10), markdownAt(0, 10)),
          DocumentSelection(DocumentPosition(tree.blocks.at(0), TextNodePosition(2),
                                             MkPositionAffinity::downstream, OffsetSpace::content),
                            markdownAt(2, 20))}) {
        // The middle block lies between the ends of the second selection and would be tinted over
        // its whole text if content offsets were accepted.
        tree.rootViewModel->setSelection(selection);
        const auto preview = previewFor(tree.blocks.at(1), 600, 60);
        const QImage image = paint(*preview, {600, 60});
        EXPECT_EQ(image.pixel(int(5 * cell), 20), kWhite);
    }
}

TEST(LazyPreviewSelectionPainter, ARangeOverWrappedRowsIsCutPerRow)
{
    const LazyPreviewStyle body{18, 1.5, 6, 0, 400, false, false};
    // 200 px hold 20 characters a row; the second line starts on row 3.
    const QString text = QString(45, QLatin1Char('x')) + QLatin1Char('\n') + QStringLiteral("yyyy");
    // Rows start at offsets 0, 20, 40 and 46. The range gives cells 15 to 20, the whole second
    // row, the five characters 40 to 45, and 46 to 48, which is two cells on the last row.
    const QList<QRectF> rects =
        LazyPreviewSelectionPainter(text, DocumentTextRange(15, 48), body).selectionRects(200);
    ASSERT_EQ(rects.size(), 4);
    EXPECT_DOUBLE_EQ(rects.at(0).left(), 15 * 9.9);
    EXPECT_DOUBLE_EQ(rects.at(0).right(), 20 * 9.9);
    EXPECT_DOUBLE_EQ(rects.at(1).top(), 6 + 27);
    EXPECT_DOUBLE_EQ(rects.at(1).width(), 20 * 9.9);
    EXPECT_DOUBLE_EQ(rects.at(2).right(), 5 * 9.9);
    EXPECT_DOUBLE_EQ(rects.at(3).top(), 6 + 3 * 27);
    EXPECT_DOUBLE_EQ(rects.at(3).right(), 2 * 9.9);
    // A range without characters and a text without characters both give no rectangles at all, not
    // ones of zero width.
    EXPECT_TRUE(LazyPreviewSelectionPainter(text, DocumentTextRange(7, 7), body).selectionRects(200).isEmpty());
    EXPECT_TRUE(LazyPreviewSelectionPainter({}, DocumentTextRange(0, 3), body).selectionRects(200).isEmpty());
    EXPECT_TRUE(LazyPreviewSelectionPainter(text, DocumentTextRange(9, 3), body).selectionRects(200).isEmpty())
        << "an end before the start is clamped to it";

    // Equal text, range and style need no repaint; the checks below change one of the three at a
    // time.
    const LazyPreviewSelectionPainter painter(text, DocumentTextRange(15, 48), body);
    EXPECT_FALSE(painter.shouldRepaint(LazyPreviewSelectionPainter(text, DocumentTextRange(15, 48), body)));
    EXPECT_TRUE(painter.shouldRepaint(LazyPreviewSelectionPainter(text, DocumentTextRange(15, 47), body)));
    EXPECT_TRUE(painter.shouldRepaint(LazyPreviewSelectionPainter(text + QLatin1Char('z'),
                                                                  DocumentTextRange(15, 48), body)));
    LazyPreviewStyle code = body;
    code.monospace = true;
    EXPECT_TRUE(painter.shouldRepaint(LazyPreviewSelectionPainter(text, DocumentTextRange(15, 48), code)));
}

TEST_F(LazyTopBlockPreviewTest, ATableOfContentsListsItsHeadingsIndentedByLevel)
{
    const QString longTitle = QString(QStringLiteral("very long title ")).repeated(20);
    // The fourth heading has no title and is listed under a placeholder. The last title repeats 16
    // characters 20 times, far wider than the 300 px box.
    const auto preview = previewOf(QStringLiteral("[TOC]\n\n# One\n\n## Two\n\n###### Six\n\n## \n\n# ")
                                       + longTitle,
                                   300, 400);
    const QList<TocPreviewHeading> expected{
        {1, QStringLiteral("One")}, {2, QStringLiteral("Two")}, {6, QStringLiteral("Six")},
        {2, QStringLiteral("Untitled heading")}};
    ASSERT_EQ(preview->tocHeadings().size(), 5);
    // Only the first four are compared as text; the fifth is checked below by how its title is
    // cut.
    for (qsizetype index = 0; index < 4; ++index)
        EXPECT_EQ(preview->tocHeadings().at(index), expected.at(index)) << index;
    auto &column = dynamic_cast<MkNodeBox &>(*preview->content());
    ASSERT_EQ(column.childCount(), 5);
    // Each level below the first adds 18 px, so level 6 sits at 5 * 18 = 90.
    const double indents[] = {0, 18, 90, 18, 0};
    for (qsizetype index = 0; index < 5; ++index) {
        auto &entry = dynamic_cast<MkTocEntryBox &>(column.childAt(index));
        EXPECT_DOUBLE_EQ(entry.indent(), indents[index]) << index;
        EXPECT_LE(entry.titleRect().right(), 300) << index;
    }
    EXPECT_LT(dynamic_cast<MkTocEntryBox &>(column.childAt(4)).titleRect().width(), 300)
        << "the long title is cut";
    EXPECT_EQ(preview->size(), QSizeF(300, 400));
}

TEST_F(LazyTopBlockPreviewTest, ATableOfContentsWhoseScopeHidesEveryHeadingIsAnEmptyBox)
{
    tree.open(QStringLiteral("[TOC]\n\n# One\n\n## Two"), {}, false);
    tree.layOut();
    QSet<QString> hidden;
    // Starts at 1 to leave out the contents block itself, which is the one being previewed.
    for (qsizetype index = 1; index < tree.blocks.size(); ++index)
        hidden.insert(tree.blocks.at(index)->id());
    const MkDocumentScope scope(hidden);
    // Built directly, without a reporter or owner. The filter below refers to the scope, which is
    // declared earlier and so outlives the preview.
    LazyTopBlockPreview preview;
    preview.configure({tree.blocks.at(0), 80, [&scope](const MkNode &node) { return scope.includes(node); },
                       nullptr},
                      tree.context);
    EXPECT_EQ(preview.content(), nullptr);
    EXPECT_TRUE(preview.tocHeadings().isEmpty());
    preview.layout(MkBoxConstraints{0, 300, 0, MkBoxConstraints::kInfinity});
    // With every heading filtered out there is nothing to show, but the box keeps the height it
    // was configured with.
    EXPECT_EQ(preview.size(), QSizeF(300, 80));

    // The same preview is configured again. A null filter hides nothing, so both headings come
    // back.
    preview.configure({tree.blocks.at(0), 80, nullptr, nullptr}, tree.context);
    EXPECT_EQ(preview.tocHeadings().size(), 2) << "the whole note's scope shows them";
}

TEST_F(LazyTopBlockPreviewTest, AContentsPreviewMakesOnlyTheEntriesThatFit)
{
    QString markdown = QStringLiteral("[TOC]\n\n");
    for (int index = 0; index < 500; ++index)
        markdown += QStringLiteral("## Heading %1\n\n").arg(index);
    const auto preview = previewOf(markdown, 300, 100);
    // 31 px an entry: four fit into 100 px, one more may show its top.
    EXPECT_GE(preview->tocHeadings().size(), 4);
    // The upper bound shows that the number of entries follows the box height and not the 500
    // headings in the document.
    EXPECT_LE(preview->tocHeadings().size(), 6);
}

TEST_F(LazyTopBlockPreviewTest, ARebuildWithTheSameTextAndWidthKeepsTheLaidOutLine)
{
    tree.open(QStringLiteral("Some words"), {}, false);
    tree.layOut();
    const MkNode::Ptr block = tree.blocks.at(0);
    auto first = MkDocumentRootSectionNodeViews::buildTopBlockPreview(*tree.rootView, tree.context,
                                                                      block, 50, nullptr);
    first->attachAsRoot(owner);
    first->layout(MkBoxConstraints{0, 300, 0, MkBoxConstraints::kInfinity});
    // Handing in the earlier box lets the root view update it instead of making a new one; the new
    // height must still take effect.
    auto again = MkDocumentRootSectionNodeViews::buildTopBlockPreview(*tree.rootView, tree.context,
                                                                      block, 60, first);
    EXPECT_EQ(again, first);
    again->layout(MkBoxConstraints{0, 300, 0, MkBoxConstraints::kInfinity});
    auto &reporter = static_cast<LazyPreviewBoundsReporter &>(*again);
    auto &preview = static_cast<LazyTopBlockPreview &>(*reporter.child());
    // The height changed from 50 to 60 but text and width did not, so the first line layout is
    // reused.
    EXPECT_EQ(rawOf(preview).textLayoutsBuilt(), 1);
    EXPECT_EQ(again->size().height(), 60);
    again->layout(MkBoxConstraints{0, 200, 0, MkBoxConstraints::kInfinity});
    EXPECT_EQ(rawOf(preview).textLayoutsBuilt(), 2) << "another width lays the line out again";
}

// ---- bounds reports ---------------------------------------------------------------------------

TEST_F(LazyTopBlockPreviewTest, APreviewScrolledWithoutARebuildReportsItsNewRectangleOnce)
{
    tree.open(QString(50, QLatin1Char('x')), {}, false);
    tree.layOut();
    const MkNode::Ptr block = tree.blocks.at(0);
    auto box = MkDocumentRootSectionNodeViews::buildTopBlockPreview(*tree.rootView, tree.context,
                                                                    block, 100, nullptr);
    auto &reporter = static_cast<LazyPreviewBoundsReporter &>(*box);
    box->attachAsRoot(owner);
    box->layout(MkBoxConstraints{0, 200, 0, MkBoxConstraints::kInfinity});
    // The reporter is the root here, so its offset stands for its place in the viewport.
    box->setOffset({0, 400});
    QList<QRectF> reports;
    MkLazyPreviewPositionResolver &positions = tree.rootView->lazyPreviewPositions();
    // Runs one frame and notes the registered rectangle only when it differs from the last one
    // noted. Pumping again while the preview stands still therefore adds nothing.
    const auto recordReports = [&] {
        scheduler.pumpFrame();
        if (const auto registration = positions.registrationForNode(*block);
            registration && (reports.isEmpty() || reports.last() != registration->bounds))
            reports.append(registration->bounds);
    };
    EXPECT_TRUE(reporter.isReportScheduled());
    recordReports();
    ASSERT_EQ(reports, QList<QRectF>{QRectF(0, 400, 200, 100)});

    // A scroll: the preview moves without being built again, and is painted where it now is.
    box->setOffset({0, 100});
    paint(*box, {200, 800});
    recordReports();
    recordReports();
    recordReports();
    EXPECT_EQ(reports, (QList<QRectF>{QRectF(0, 400, 200, 100), QRectF(0, 100, 200, 100)}));
    EXPECT_EQ(reporter.reportedBounds(), QRectF(0, 100, 200, 100));
    EXPECT_FALSE(reporter.isReportScheduled()) << "nothing pending once it stands still";

    // A click into it resolves in its own text: row 0 (24 px below the inset), column 10.
    const std::optional<DocumentPosition> position = positions.positionAtGlobalOffset({100, 130});
    ASSERT_TRUE(position);
    EXPECT_EQ(position->node(), block);
    EXPECT_EQ(position->offset(), 10);
    // The old rectangle covered y 400 to 500. A leftover registration there would catch clicks
    // meant for whatever has scrolled into that place.
    EXPECT_FALSE(positions.positionAtGlobalOffset({100, 430})) << "not where it was";
}

TEST_F(LazyTopBlockPreviewTest, APreviewHandedAnotherNodeUnregistersTheOldOneFirst)
{
    tree.open(QStringLiteral("First\n\nSecond"), {}, false);
    tree.layOut();
    QStringList log;
    // Uses its own callbacks in place of the root view's, so that the order of the calls can be
    // logged.
    auto reporter = std::make_shared<LazyPreviewBoundsReporter>();
    const auto onBounds = [&log](const MkNode::Ptr &node, const QRectF &) {
        log.append(QStringLiteral("bounds ") + node->id());
    };
    const auto onRemoved = [&log](const MkNode &node) { log.append(QStringLiteral("removed ") + node.id()); };
    const QString first = tree.blocks.at(0)->id();
    const QString second = tree.blocks.at(1)->id();
    reporter->configure(tree.blocks.at(0), std::make_shared<MkTestBox>(20), onBounds, onRemoved);
    reporter->attachAsRoot(owner);
    reporter->layout(MkBoxConstraints{0, 200, 0, MkBoxConstraints::kInfinity});
    scheduler.pumpFrame();
    // Switching nodes must report the old one as removed before the new one gets bounds, or the
    // old node would stay registered at a place it no longer has. No second layout is needed for
    // the new report.
    reporter->configure(tree.blocks.at(1), std::make_shared<MkTestBox>(20), onBounds, onRemoved);
    scheduler.pumpFrame();
    EXPECT_EQ(log, (QStringList{QStringLiteral("bounds ") + first, QStringLiteral("removed ") + first,
                                QStringLiteral("bounds ") + second}));
    // The reporter leaves its owner first and is then released. No frame is pumped after that, so
    // the last entry has to come from the destruction itself.
    reporter->detachRoot();
    reporter.reset();
    EXPECT_EQ(log.last(), QStringLiteral("removed ") + second) << "its destruction unregisters";
}

TEST_F(LazyTopBlockPreviewTest, AReportNoLongerRunsOnceItsPreviewIsGone)
{
    tree.open(QStringLiteral("Text"), {}, false);
    tree.layOut();
    int reports = 0;
    auto reporter = std::make_shared<LazyPreviewBoundsReporter>();
    reporter->configure(tree.blocks.at(0), std::make_shared<MkTestBox>(20),
                        [&reports](const MkNode::Ptr &, const QRectF &) { ++reports; }, nullptr);
    // Configuring alone schedules a report, even before the box is attached or laid out.
    EXPECT_TRUE(reporter->isReportScheduled());
    reporter.reset();
    // The frame requested by the destroyed reporter still comes round here and must not call back
    // into it.
    scheduler.pumpFrame();
    EXPECT_EQ(reports, 0);
}

} // namespace
