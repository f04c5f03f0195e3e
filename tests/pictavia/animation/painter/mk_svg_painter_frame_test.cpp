/*
 * Checks one whole frame of AnimatedSvgPainter: how the view box lands on the canvas, which
 * background and elements are drawn, and what is left behind when a paint throws or nests too
 * deeply. The tests parse SVG text into a document, build a painter on it and paint into a
 * recording canvas, then compare the recorded call strings and the save count. That count is 1 on
 * an untouched canvas, so 1 after a paint means saves and restores balanced. AnimatedSvgPaintState
 * is static state shared between paints, which a paint has to leave clear even when the canvas
 * throws.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "search/mk_search_log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::shared_ptr<SvgDocument> frameDocument(const char *svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg)));
}

// Passes empty collections and no optional value, so what is painted depends on the document and
// on the clip flag alone.
AnimatedSvgPainter framePainter(const std::shared_ptr<SvgDocument> &document, bool clip = false)
{
    return AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false, clip);
}

// Throws on one numbered call (1 is the first) and records the others.
class FrameThrowingCanvas : public MkRecordingSvgCanvas
{
public:
    // The numbering runs over the overridden methods below and includes calls a test makes itself
    // before the paint starts.
    explicit FrameThrowingCanvas(int failingCall) : m_failingCall(failingCall) {}

    // The tick comes before the base call here and in the other overrides, so a call that throws
    // is neither recorded nor added to the save count.
    void save() override { tick(); MkRecordingSvgCanvas::save(); }
    void restore() override { tick(); MkRecordingSvgCanvas::restore(); }
    void translate(double dx, double dy) override { tick(); MkRecordingSvgCanvas::translate(dx, dy); }
    void scale(double sx, double sy) override { tick(); MkRecordingSvgCanvas::scale(sx, sy); }
    void transform(const Matrix4x4 &matrix) override { tick(); MkRecordingSvgCanvas::transform(matrix); }
    void clipRect(const QRectF &rect, bool antiAlias) override
    {
        tick();
        MkRecordingSvgCanvas::clipRect(rect, antiAlias);
    }
    void clipPath(const QPainterPath &path, bool antiAlias) override
    {
        tick();
        MkRecordingSvgCanvas::clipPath(path, antiAlias);
    }
    void drawRect(const QRectF &rect, const QColor &color) override
    {
        tick();
        MkRecordingSvgCanvas::drawRect(rect, color);
    }

private:
    void tick()
    {
        // Equality rather than "at least" makes the canvas fail a single time. The restore calls a
        // painter makes while cleaning up come later in the numbering and have to succeed, or the
        // save count could not return to its old value.
        if (++m_calls == m_failingCall) {
            throw std::runtime_error("canvas failed");
        }
    }

    int m_failingCall;
    int m_calls = 0;
};

// Matching by prefix lets a test leave trailing arguments open, or count a family of calls: "clip"
// covers clipRect and clipPath alike.
qsizetype frameCallCount(const QStringList &calls, const QString &prefix)
{
    return std::count_if(calls.cbegin(), calls.cend(),
                         [&prefix](const QString &call) { return call.startsWith(prefix); });
}

} // namespace

TEST(SvgPainterFrameTest, ViewBoxMapsIntoTheCanvas)
{
    struct Case
    {
        const char *svg;
        QTransform expected;
    };
    // With a 300 x 300 canvas and a 100 x 50 box, the default fit takes the smaller of 300/100 = 3
    // and 300/50 = 6. The picture is then 150 high, leaving 150 spare: centred, y moves by 75 - 20
    // * 3 = 15; with yMax, by 150 - 60 = 90. With "none" each axis keeps its own scale, so y moves
    // by -20 * 6 = -120. Width and height without a viewBox act as a box at the origin, and with
    // neither the transform is the identity.
    const Case cases[] = {
        {"<svg viewBox='10 20 100 50'/>", QTransform(3, 0, 0, 3, -30, 15)},
        {"<svg viewBox='10 20 100 50' preserveAspectRatio='xMaxYMax meet'/>",
         QTransform(3, 0, 0, 3, -30, 90)},
        {"<svg viewBox='10 20 100 50' preserveAspectRatio='none'/>", QTransform(3, 0, 0, 6, -30, -120)},
        {"<svg width='200' height='100'/>", QTransform(1.5, 0, 0, 1.5, 0, 75)},
        {"<svg/>", QTransform()},
    };
    for (const Case &testCase : cases) {
        const auto document = frameDocument(testCase.svg);
        AnimatedSvgPainter painter = framePainter(document, true);
        const QTransform mapped = svgCanvasTransform(painter.computeViewBoxTransform(QSizeF(300, 300)));
        EXPECT_TRUE(qFuzzyCompare(mapped, testCase.expected)) << testCase.svg;
    }

    MkRecordingSvgCanvas clipped;
    // The clip is recorded in view box units as left, top, right, bottom: 10 + 100 = 110 and 20 +
    // 50 = 70.
    framePainter(frameDocument("<svg viewBox='10 20 100 50'/>"), true).paint(clipped, QSizeF(300, 300));
    EXPECT_EQ(frameCallCount(clipped.calls(), QStringLiteral("clipRect(10, 20, 110, 70")), 1);

    // Without a viewBox or a size there is no box to clip to, so no clip is made although the flag
    // is set.
    MkRecordingSvgCanvas plain;
    framePainter(frameDocument("<svg/>"), true).paint(plain, QSizeF(300, 300));
    EXPECT_EQ(frameCallCount(plain.calls(), QStringLiteral("clip")), 0);
    EXPECT_EQ(plain.saveCount(), 1);
}

TEST(SvgPainterFrameTest, BackgroundComesFromTheFirstReadableDeclaration)
{
    struct Case
    {
        const char *svg;
        const char *expected;
    };
    // An unreadable colour does not end the search: "nope" is passed over for the later
    // declaration in the first case, and as an attribute it does not hide the style in the second.
    // The rectangle is the document's own box given by its edges, so the last case runs from 5 to
    // 15 rather than from 0 to 10. Colours are written alpha first.
    const Case cases[] = {
        {"<svg width='10' height='10' style='fill:red;background-color:nope;background-color:blue'/>",
         "drawRect(0, 0, 10, 10, #ff0000ff)"},
        {"<svg width='10' height='10' background-color='nope' style='background-color: green'/>",
         "drawRect(0, 0, 10, 10, #ff008000)"},
        {"<svg viewBox='5 5 10 10' background-color='#f00'/>", "drawRect(5, 5, 15, 15, #ffff0000)"},
    };
    for (const Case &testCase : cases) {
        MkRecordingSvgCanvas canvas;
        framePainter(frameDocument(testCase.svg)).paint(canvas, QSizeF(10, 10));
        EXPECT_TRUE(canvas.calls().contains(QString::fromUtf8(testCase.expected)))
            << testCase.svg << " " << canvas.calls().join(u' ').toStdString();
    }
    MkRecordingSvgCanvas none;
    framePainter(frameDocument("<svg style='background-color: nope'/>")).paint(none, QSizeF(10, 10));
    EXPECT_EQ(frameCallCount(none.calls(), QStringLiteral("drawRect")), 0);
}

// Traces of the save counts: a hidden group still walks its children, giving 1 for the group, 1
// for the hidden rect and 2 for the visible one, 4 in all. An unknown tag is walked like a group,
// 1 + 2 = 3. A defs element saves for itself but its children are not walked, and a rect whose
// filter is missing is walked without a drawing pass. With display none nothing is saved, whatever
// a child declares.
TEST(SvgPainterFrameTest, DisplayVisibilityAndUnknownTagsDecideWhatIsWalked)
{
    struct Case
    {
        const char *svg;
        qsizetype saves;
    };
    // Every walked element saves once, every drawn shape once more for its pass.
    const Case cases[] = {
        {"<svg><g id='n' display='none'><rect style='display:inline'/></g></svg>", 0},
        {"<svg><g id='n' style='display: none'><rect/></g></svg>", 0},
        {"<svg><g id='n' visibility='hidden'><rect/><rect visibility='visible'/></g></svg>", 4},
        {"<svg><foo id='n'><rect/></foo></svg>", 3},
        {"<svg><defs id='n'><rect/></defs></svg>", 1},
        {"<svg><rect id='n' filter='url(#missing)'/></svg>", 1},
    };
    for (const Case &testCase : cases) {
        const auto document = frameDocument(testCase.svg);
        AnimatedSvgPainter painter = framePainter(document);
        MkRecordingSvgCanvas canvas;
        // Starting at the element instead of calling paint keeps the saves of the frame and the
        // svg root out of the count.
        painter.paintNode(canvas, document->getElementById(QStringLiteral("n")));
        EXPECT_EQ(frameCallCount(canvas.calls(), QStringLiteral("save")), testCase.saves) << testCase.svg;
        EXPECT_EQ(canvas.saveCount(), 1) << testCase.svg;
    }
}

TEST(SvgPainterFrameTest, FailedPaintRestoresClearsAndLogsOncePerDocument)
{
    SearchLogCapture log;
    const auto document = frameDocument("<svg viewBox='0 0 10 10'><g><rect/></g></svg>");
    // Call 1 is the test's own save below, so the third call falls inside the paint. The paint
    // must come back to the depth it was given, 2, and not unwind the caller's save as well.
    FrameThrowingCanvas failing(3);
    failing.save();
    framePainter(document).paint(failing, QSizeF(10, 10));
    EXPECT_EQ(failing.saveCount(), 2);
    EXPECT_TRUE(AnimatedSvgPaintState::isClear());

    // A failed paint must not spoil the document for the next one. The five saves are one for the
    // frame, one each for svg, g and rect, and one for the rect's drawing pass.
    MkRecordingSvgCanvas whole;
    framePainter(document).paint(whole, QSizeF(10, 10));
    EXPECT_EQ(whole.saveCount(), 1);
    EXPECT_EQ(frameCallCount(whole.calls(), QStringLiteral("save")), 5);
    EXPECT_EQ(frameCallCount(whole.calls(), QStringLiteral("restore")), 5);
    EXPECT_TRUE(AnimatedSvgPaintState::isClear());

    // This painter is new but the document is the same, so its failure adds no second log entry.
    FrameThrowingCanvas failingAgain(3);
    framePainter(document).paint(failingAgain, QSizeF(10, 10));
    EXPECT_EQ(failingAgain.saveCount(), 1);
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().area, QStringLiteral("svg paint"));
    EXPECT_TRUE(errors.first().message.contains(QLatin1String("canvas failed")));
}

TEST(SvgPainterFrameTest, DeeplyNestedGroupsPaintWithoutCrashAndLogOnce)
{
    SearchLogCapture log;
    // Holds a reference to every node of the tree, which is what allows the nodes to be released
    // one at a time at the end.
    std::vector<std::shared_ptr<SvgNode>> chain;
    chain.push_back(std::make_shared<SvgNode>(QStringLiteral("svg")));
    for (int level = 0; level < 50000; ++level) {
        auto group = std::make_shared<SvgNode>(QStringLiteral("g"));
        chain.back()->addChild(group);
        chain.push_back(group);
    }
    auto document = std::make_shared<SvgDocument>(chain.front(), std::nullopt, std::nullopt,
                                                        std::nullopt, SvgFilters(), QList<CssKeyframes>(),
                                                        QList<CssSelectorRule>(), std::nullopt,
                                                        std::nullopt);
    MkRecordingSvgCanvas canvas;
    framePainter(document).paint(canvas, QSizeF(10, 10));
    framePainter(document).paint(canvas, QSizeF(10, 10));
    EXPECT_EQ(canvas.saveCount(), 1);
    // Both paints record into one canvas, hence the factor 2. Each saves once for the frame and
    // once per walked level, and the walk stops at kMaxWalkDepth, far above the innermost of the
    // 50,000 groups.
    EXPECT_EQ(frameCallCount(canvas.calls(), QStringLiteral("save")),
              2 * (1 + AnimatedSvgPainter::kMaxWalkDepth));
    EXPECT_EQ(log.errors().size(), 1);
    // Released from the root down, so no destructor recurses through the chain.
    document.reset();
    // When a node is released here the chain still holds its child, so each destructor ends after
    // one level.
    for (std::shared_ptr<SvgNode> &node : chain) {
        node.reset();
    }
}
