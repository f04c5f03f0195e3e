/*
 * Checks what use elements draw and where, by painting small documents onto canvases that record,
 * count or throw. The helpers parse the text, paint it and return the recorded draws, whose device
 * bounds show order and placement at once. The tests cover cycles and nesting depth, properties
 * inherited through the use, the size of svg targets, and the visit budget that ends runaway
 * fan-out. Painting use content must leave the tree as it was, so two tests compare parent links
 * before and after, one of them with a canvas that fails midway. Inheritance and display are also
 * asked of the context class directly.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/mk_switch_processing.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_use_context.h"
#include "search/mk_search_log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

QList<MkSvgCapturingCanvas::Draw> useDraws(const QString &svg)
{
    MkSvgCapturingCanvas canvas;
    mkSvgCapturePaint(mkSvgCaptureDocument(svg), canvas);
    // Every test that goes through this helper also checks that saves and restores are balanced.
    EXPECT_EQ(canvas.saveCount(), 1) << svg.toStdString();
    return canvas.draws();
}

QList<double> useDrawnLefts(const QList<MkSvgCapturingCanvas::Draw> &draws)
{
    QList<double> lefts;
    for (const MkSvgCapturingCanvas::Draw &draw : draws) {
        // Device bounds have all transforms applied, so a left edge shows the offsets of the
        // enclosing uses added up.
        lefts.append(draw.deviceBounds().left());
    }
    return lefts;
}

QString useFill(const QString &svg)
{
    const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(svg);
    // Any count other than one comes back as text such as "0 draws", which cannot equal a colour
    // name and shows the real count in the failure message.
    return draws.size() == 1 ? draws.constFirst().paint.color.name() : QStringLiteral("%1 draws").arg(draws.size());
}

// Fails its one drawPath.
class UseThrowingCanvas : public MkRecordingSvgCanvas
{
public:
    void drawPath(const QPainterPath & /*path*/, const MkSvgPaint & /*paint*/) override
    {
        // The message is looked for in the error log later, so its wording is part of the test.
        throw std::runtime_error("canvas failed inside use content");
    }
};

// Counts paths without recording them: a picture of many thousand shapes.
class UseCountingCanvas : public MkRecordingSvgCanvas
{
public:
    // Nothing is stored per path, so memory use stays flat however many shapes are painted.
    void drawPath(const QPainterPath & /*path*/, const MkSvgPaint & /*paint*/) override { ++paths; }
    qint64 paths = 0;
};

// Sets the locale override for one test and clears it on leaving. It clears and does not restore
// an earlier override, so scopes should not be nested. Copying is deleted because the destructor
// of a copy would clear the override too early.
class UseLocaleScope
{
public:
    explicit UseLocaleScope(const QLocale &locale) { SvgCurrentLocale::setOverride(locale); }
    ~UseLocaleScope() { SvgCurrentLocale::setOverride(std::nullopt); }
    UseLocaleScope(const UseLocaleScope &) = delete;
    UseLocaleScope &operator=(const UseLocaleScope &) = delete;
};

// Wraps a hand-built tree in a document with no filters, keyframes or selector rules, for trees
// that would be awkward to write as text.
std::shared_ptr<SvgDocument> useDocumentOf(std::shared_ptr<SvgNode> root)
{
    return std::make_shared<SvgDocument>(std::move(root), QRectF(0, 0, 200, 200), std::nullopt,
                                         std::nullopt, SvgFilters(), QList<CssKeyframes>(),
                                         QList<CssSelectorRule>(), std::nullopt, std::nullopt);
}

} // namespace

TEST(SvgUseTest, UseOfItsOwnAncestorDrawsNothingWithOrWithoutFilter)
{
    // The same cycle is tried with a filter on the use, so that the filtered case is held to the
    // same stop.
    for (const char *filter : {"", "filter='url(#f)'"}) {
        const QString svg = QStringLiteral(
            "<svg viewBox='0 0 200 200'><filter id='f'><feOffset/></filter>"
            "<g id='g'><rect width='10' height='10'/><use href='#g' x='50' %1/></g></svg>")
                                .arg(QString::fromLatin1(filter));
        // Only the rect's own draw at 0 remains. One level of recursion would add a second one at
        // 50.
        EXPECT_EQ(useDrawnLefts(useDraws(svg)), QList<double>({0})) << filter;
    }
}

TEST(SvgUseTest, UsesOfEachOthersAncestorsStopAtTheSecondLevel)
{
    // a draws its rect and b's through the use; b's use of a would make a its own ancestor.
    const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(QStringLiteral(
        "<svg viewBox='0 0 200 200'>"
        "<g id='a'><rect width='1' height='1'/><use href='#b' x='100'/></g>"
        "<g id='b'><rect x='10' width='1' height='1'/><use href='#a' x='50'/></g></svg>"));
    // Painting a gives its rect at 0 and b's at 100 + 10 = 110, where b's use of a is refused.
    // Painting b then gives its own rect at 10 and a's at 50 + 0, where a's use of b is refused.
    EXPECT_EQ(useDrawnLefts(draws), QList<double>({0, 110, 10, 50}));
}

TEST(SvgUseTest, ElevenNestedUsesDrawTheFirstTen)
{
    QString defs;
    for (int level = 1; level <= 11; ++level) {
        // Group n holds a rect at x = n and a use of group n + 1. No target repeats, so only the
        // depth limit can end the chain, and the left edges tell which levels were drawn.
        defs += QStringLiteral("<g id='l%1'><rect x='%1' width='0.5' height='0.5'/>%2</g>")
                    .arg(level)
                    .arg(level < 11 ? QStringLiteral("<use href='#l%1'/>").arg(level + 1) : QString());
    }
    const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(
        QStringLiteral("<svg viewBox='0 0 200 200'><defs>%1</defs><use href='#l1'/></svg>").arg(defs));
    // The outer use opens level 1, so the rect at 11 would need an eleventh nested use.
    EXPECT_EQ(useDrawnLefts(draws), QList<double>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SvgUseTest, TargetFarAboveTheUseDrawsNothingAndKeepsEveryParentLink)
{
    // The tree is svg, top, then 60 nested groups with the use at the very bottom pointing back to
    // top. A search for ancestors that gave up after a few levels would miss this cycle.
    auto root = std::make_shared<SvgNode>(QStringLiteral("svg"));
    auto top = std::make_shared<SvgNode>(QStringLiteral("g"), QStringLiteral("top"));
    root->addChild(top);
    auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"));
    rect->setAttribute(QStringLiteral("width"), 5.0, QStringLiteral("5"), SvgAttributeType::number);
    rect->setAttribute(QStringLiteral("height"), 5.0, QStringLiteral("5"), SvgAttributeType::number);
    top->addChild(rect);
    std::vector<std::shared_ptr<SvgNode>> chain{root, top, rect};
    std::shared_ptr<SvgNode> parent = top;
    for (int level = 0; level < 60; ++level) {
        auto group = std::make_shared<SvgNode>(QStringLiteral("g"));
        parent->addChild(group);
        // The chain holds each node by shared pointer in a fixed order, so the parents noted
        // before painting can be compared by index afterwards.
        chain.push_back(group);
        parent = group;
    }
    auto use = std::make_shared<SvgNode>(QStringLiteral("use"));
    use->setAttribute(QStringLiteral("href"), QStringLiteral("#top"));
    parent->addChild(use);
    chain.push_back(use);
    std::vector<SvgNode *> parentsBefore;
    for (const std::shared_ptr<SvgNode> &node : chain) {
        // Taken before painting, as the reference for the comparison at the end.
        parentsBefore.push_back(node->parent());
    }

    MkSvgCapturingCanvas canvas;
    mkSvgCapturePaint(useDocumentOf(root), canvas);
    // This one draw is the rect as a plain child of top; the use adds none.
    EXPECT_EQ(canvas.draws().size(), 1);
    for (size_t index = 0; index < chain.size(); ++index) {
        EXPECT_EQ(chain[index]->parent(), parentsBefore[index]) << index;
    }
}

TEST(SvgUseTest, CanvasThrowingInsideUseContentLeavesTheTargetsParentRestored)
{
    SearchLogCapture log;
    const auto document = mkSvgCaptureDocument(QStringLiteral(
        "<svg viewBox='0 0 200 200'><defs><rect id='r' width='5' height='5'/></defs>"
        "<use href='#r'/></svg>"));
    const std::shared_ptr<SvgNode> target = document->getElementById(QStringLiteral("r"));
    SvgNode *const defs = target->parent();
    // With a null parent here, the equality after painting could hold without showing that
    // anything was restored.
    ASSERT_NE(defs, nullptr);
    UseThrowingCanvas canvas;
    // The canvas throws from drawPath, yet the call is made without a catch: paint() has to take
    // the exception itself and turn it into one log entry.
    AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(200, 200));
    EXPECT_EQ(target->parent(), defs);
    // The saves made around the use content are undone on the way out of the exception too.
    EXPECT_EQ(canvas.saveCount(), 1);
    ASSERT_EQ(log.errors().size(), 1);
    EXPECT_TRUE(log.errors().first().message.contains(QLatin1String("inside use content")));
}

TEST(SvgUseTest, PlacementMovesAlongTheUsesTransformedAxes)
{
    const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(QStringLiteral(
        "<svg viewBox='0 0 200 200'><defs><rect id='r' width='5' height='5'/></defs>"
        "<use href='#r' x='10' y='20' transform='rotate(90)'/></svg>"));
    ASSERT_EQ(draws.size(), 1);
    const QPointF origin = draws.constFirst().transform.map(QPointF(0, 0));
    // The offset (10, 20) is applied inside the rotation, and a quarter turn sends it to (-20,
    // 10). Placed outside the rotation, the origin would land on (10, 20).
    EXPECT_NEAR(origin.x(), -20, 1e-9);
    EXPECT_NEAR(origin.y(), 10, 1e-9);
}

TEST(SvgUseTest, PropertiesOfTheUseReachTheContent)
{
    struct Case
    {
        const char *svg;
        const char *fill;
    };
    // Content without a fill of its own takes it from the use, or from the use's ancestors when
    // the use has none; a fill on the content wins over both. Custom properties travel the same
    // way, so var(--c) finds the value set on the use. In the last case the selector does not
    // match across the use, which leaves the default black.
    const Case cases[] = {
        {"<defs><rect id='r' width='5' height='5'/></defs><use href='#r' fill='red'/>", "#ff0000"},
        {"<defs><rect id='r' width='5' height='5' fill='blue'/></defs><use href='#r' fill='red'/>",
         "#0000ff"},
        {"<defs><rect id='r' width='5' height='5'/></defs><g fill='#00ff00'><use href='#r'/></g>",
         "#00ff00"},
        {"<defs><rect id='r' width='5' height='5' style='fill: var(--c)'/></defs>"
         "<use href='#r' style='--c: #123456'/>",
         "#123456"},
        // The document's rules match inside the instance; the use is a boundary they do not
        // look across.
        {"<style>.a rect { fill: green }</style><defs><g id='t' class='a'><rect width='5' height='5'/>"
         "</g></defs><use href='#t'/>",
         "#008000"},
        {"<style>.a rect { fill: green }</style><defs><rect id='r' width='5' height='5'/></defs>"
         "<g class='a'><use href='#r'/></g>",
         "#000000"},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(useFill(QStringLiteral("<svg viewBox='0 0 200 200'>%1</svg>").arg(QString::fromUtf8(entry.svg))),
                  QString::fromLatin1(entry.fill))
            << entry.svg;
    }
}

TEST(SvgUseTest, InheritedValuesComeFromTheUseChainUpToAnEnclosingUse)
{
    const auto document = mkSvgCaptureDocument(QStringLiteral(
        "<svg><g stroke-width='4' opacity='0.5' style='--x: 3'>"
        "<use id='outer' href='#r' font-size='12'><g><use id='inner' href='#r'/></g></use>"
        "</g><rect id='r'/></svg>"));
    // The arguments are the use node, the context of the enclosing use, which is null for none, an
    // optional left empty here, and the id of the target.
    const UseInheritanceContext outer(document->getElementById(QStringLiteral("outer")), nullptr,
                                      std::nullopt, QStringLiteral("r"));
    const auto valueOf = [](const UseInheritanceContext &context, const char *name) {
        return AnimatedSvgPainter::valueText(context.getInheritedValue(QString::fromLatin1(name)));
    };
    EXPECT_EQ(valueOf(outer, "font-size"), QStringLiteral("12"));
    // Names are trimmed and compared without regard to case. The value 4 comes from the group
    // around the use.
    EXPECT_EQ(valueOf(outer, " STROKE-WIDTH "), QStringLiteral("4"));
    EXPECT_EQ(valueOf(outer, "--x"), QStringLiteral("3"));
    // The group does set an opacity, but opacity is not an inherited property in CSS, so the
    // lookup yields an invalid value.
    EXPECT_FALSE(outer.getInheritedValue(QStringLiteral("opacity")).isValid());

    // Without a parent context the walk up from inner ends at the enclosing use: it sees neither
    // the font-size of outer nor the stroke-width of the group beyond.
    const UseInheritanceContext alone(document->getElementById(QStringLiteral("inner")), nullptr,
                                      std::nullopt, QStringLiteral("r"));
    EXPECT_FALSE(alone.getInheritedValue(QStringLiteral("stroke-width")).isValid());
    EXPECT_FALSE(alone.getInheritedValue(QStringLiteral("font-size")).isValid());
    // Given the context of outer as its parent, the same node finds 4, because the lookup goes on
    // from there.
    const UseInheritanceContext chained(document->getElementById(QStringLiteral("inner")),
                                        std::make_shared<UseInheritanceContext>(outer), std::nullopt,
                                        QStringLiteral("r"));
    EXPECT_EQ(valueOf(chained, "stroke-width"), QStringLiteral("4"));
    // The check compares target ids: "r" is already being drawn by this chain and "q" is not.
    EXPECT_TRUE(chained.hasCircularReference(QStringLiteral("r")));
    EXPECT_FALSE(chained.hasCircularReference(QStringLiteral("q")));
}

TEST(SvgUseTest, DisplayOfTheUseDecidesFromStyleBeforeAttribute)
{
    const auto document = mkSvgCaptureDocument(QStringLiteral(
        "<svg><use id='a' display='none'/><use id='b' display='none' style='display: inline'/>"
        "<use id='c' style='display: NONE !important'/></svg>"));
    const auto contextOf = [&document](const char *id) {
        return UseInheritanceContext(document->getElementById(QString::fromLatin1(id)), nullptr,
                                     std::nullopt, QStringLiteral("r"));
    };
    EXPECT_TRUE(contextOf("a").isDisplayNone());
    // The style says inline and overrides the attribute, so the use is shown. The third use shows
    // that case and a trailing !important do not hide the keyword.
    EXPECT_FALSE(contextOf("b").isDisplayNone());
    EXPECT_TRUE(contextOf("c").isDisplayNone());
    // The same rule seen through a whole paint: a hidden use draws none of its target.
    EXPECT_EQ(useDraws(QStringLiteral("<svg viewBox='0 0 200 200'><defs><rect id='r' width='5' height='5'/>"
                                      "</defs><use href='#r' style='display:none'/></svg>"))
                  .size(),
              0);
}

TEST(SvgUseTest, UseOfASwitchDrawsOnlyItsChosenChild)
{
    // The scope must outlive the paint below, as the language is matched while the switch is being
    // drawn.
    const UseLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(QStringLiteral(
        "<svg viewBox='0 0 200 200'><defs><switch id='s'>"
        "<rect systemLanguage='en' x='1' width='1' height='1'/>"
        "<rect systemLanguage='de' x='2' width='1' height='1'/>"
        "<rect x='3' width='1' height='1'/></switch></defs><use href='#s'/></svg>"));
    // English does not match, German does, and the rect without a language is not reached, since a
    // switch stops at its first match.
    EXPECT_EQ(useDrawnLefts(draws), QList<double>({2}));
}

TEST(SvgUseTest, UseSizeOfAnSvgTargetReplacesTheSvgsOwnAndMapsTheViewBoxOnce)
{
    struct Case
    {
        const char *svgAttributes;
        const char *useAttributes;
        QRectF drawn;
    };
    // A 10 x 10 viewBox, met into the viewport: the svg's own 40 x 40 unless the use says otherwise.
    const Case cases[] = {
        {"", "width='40' height='20'", QRectF(15, 5, 20, 20)},
        {"", "", QRectF(5, 5, 40, 40)},
        {"", "width='20'", QRectF(5, 15, 20, 20)},
        {"x='30' y='50'", "width='40' height='20'", QRectF(45, 55, 20, 20)},
        {"preserveAspectRatio='none'", "width='40' height='20'", QRectF(5, 5, 40, 20)},
    };
    // In the first case the viewport is 40 × 20 at (5, 5). The scale is min(40 / 10, 20 / 10) = 2,
    // so the content is 20 × 20, and half of the spare width, 10, moves it to x = 15. With width
    // alone the svg's height of 40 stays, so the spare 20 is vertical and top becomes 15. An x and
    // y on the svg add to those of the use: 5 + 30 + 10 = 45.
    for (const Case &entry : cases) {
        const QString svg =
            QStringLiteral("<svg viewBox='0 0 200 200'><defs><svg id='t' viewBox='0 0 10 10' width='40' "
                           "height='40' %1><rect width='10' height='10'/></svg></defs>"
                           "<use href='#t' x='5' y='5' %2/></svg>")
                .arg(QString::fromLatin1(entry.svgAttributes), QString::fromLatin1(entry.useAttributes));
        const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(svg);
        ASSERT_EQ(draws.size(), 1) << svg.toStdString();
        const MkSvgCapturingCanvas::Draw &draw = draws.constFirst();
        const QRectF drawn = draw.deviceBounds();
        EXPECT_NEAR(drawn.left(), entry.drawn.left(), 1e-9) << svg.toStdString();
        EXPECT_NEAR(drawn.top(), entry.drawn.top(), 1e-9) << svg.toStdString();
        // The size shows that the viewBox is applied once: scaling by 2 a second time would give
        // 40 in the first case.
        EXPECT_NEAR(drawn.width(), entry.drawn.width(), 1e-9) << svg.toStdString();
        EXPECT_NEAR(drawn.height(), entry.drawn.height(), 1e-9) << svg.toStdString();
        // The svg still clips to its viewBox, wherever that lands.
        ASSERT_TRUE(draw.clip()) << svg.toStdString();
        EXPECT_NEAR(draw.clip()->width(), entry.drawn.width(), 1e-9) << svg.toStdString();
        EXPECT_NEAR(draw.clip()->left(), entry.drawn.left(), 1e-9) << svg.toStdString();
    }
}

TEST(SvgUseTest, PercentagesInsideAnSvgTargetMeasureTheUsesSize)
{
    const QList<MkSvgCapturingCanvas::Draw> draws = useDraws(QStringLiteral(
        "<svg viewBox='0 0 200 200'><defs><svg id='t' width='100' height='100'>"
        "<rect width='50%' height='50%'/></svg></defs><use href='#t' width='60' height='30'/></svg>"));
    ASSERT_EQ(draws.size(), 1);
    // Half of the use's 60 × 30 is 30 × 15. Measured against the svg's own 100 × 100 it would be
    // 50 × 50.
    EXPECT_EQ(draws.constFirst().deviceBounds(), QRectF(0, 0, 30, 15));
    ASSERT_TRUE(draws.constFirst().clip());
    // With no viewBox on the target, the clip is the viewport itself, in the size given by the
    // use.
    EXPECT_EQ(*draws.constFirst().clip(), QRectF(0, 0, 60, 30));
}

TEST(SvgUseTest, ForeignObjectWithoutWidthDrawsNoneOfItsChildren)
{
    // The rect would be visible by itself; the zero width of its parent is what drops it.
    EXPECT_EQ(useDraws(QStringLiteral("<svg viewBox='0 0 200 200'><foreignObject width='0' height='50'>"
                                      "<rect width='5' height='5'/></foreignObject></svg>"))
                  .size(),
              0);
    EXPECT_EQ(useDraws(QStringLiteral("<svg viewBox='0 0 200 200'><foreignObject width='10' height='50'>"
                                      "<div><rect width='5' height='5'/>text</div></foreignObject></svg>"))
                  .size(),
              1);
}

TEST(SvgUseTest, FanOutStopsAtTheVisitBudgetWithOneLogEntry)
{
    SearchLogCapture log;
    // The groups multiply: l0 has one rect and each further level uses the one below ten times, so
    // l9 stands for 10⁹ rects and ten uses of it for 10¹⁰. From the outer use down to l0 there are
    // ten nested uses, which the depth limit still allows, so only the visit budget can end this
    // paint.
    QString defs = QStringLiteral("<g id='l0'><rect width='1' height='1'/></g>");
    for (int level = 1; level < 10; ++level) {
        defs += QStringLiteral("<g id='l%1'>").arg(level);
        for (int copy = 0; copy < 10; ++copy) {
            defs += QStringLiteral("<use href='#l%1'/>").arg(level - 1);
        }
        defs += QStringLiteral("</g>");
    }
    QString uses;
    for (int copy = 0; copy < 10; ++copy) {
        uses += QStringLiteral("<use href='#l9'/>");
    }
    const auto fanOut = mkSvgCaptureDocument(
        QStringLiteral("<svg viewBox='0 0 200 200'><defs>%1</defs>%2</svg>").arg(defs, uses));
    UseCountingCanvas spent;
    AnimatedSvgPainter(fanOut, {}, {}, {}, std::nullopt, false).paint(spent, QSizeF(200, 200));
    // Painting stops partway: what was reached before the limit is drawn, and the rest is left
    // out.
    EXPECT_GT(spent.paths, 0);
    EXPECT_LT(spent.paths, AnimatedSvgPainter::kBaseVisitBudget);
    EXPECT_EQ(spent.saveCount(), 1);
    // Running out is reported once, not once for each use that is skipped after it.
    EXPECT_EQ(log.errors().size(), 1);
}

TEST(SvgUseTest, LargePicturesDrawWholeWithinTheVisitBudget)
{
    SearchLogCapture log;
    // The counterpart to the fan-out test: 300000 plain shapes, each one really in the document,
    // must not hit the limit. The tree is built directly, with no SVG text to parse.
    auto root = std::make_shared<SvgNode>(QStringLiteral("svg"));
    constexpr int kRects = 300000;
    for (int index = 0; index < kRects; ++index) {
        auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"));
        rect->setAttribute(QStringLiteral("width"), 1.0, QStringLiteral("1"), SvgAttributeType::number);
        rect->setAttribute(QStringLiteral("height"), 1.0, QStringLiteral("1"), SvgAttributeType::number);
        root->addChild(rect);
    }
    UseCountingCanvas whole;
    AnimatedSvgPainter(useDocumentOf(root), {}, {}, {}, std::nullopt, false).paint(whole, QSizeF(200, 200));
    // An exact match, since a budget that ran out would cut off the last shapes and leave an error
    // in the log.
    EXPECT_EQ(whole.paths, kRects);
    EXPECT_TRUE(log.errors().isEmpty());
}
