/*
 * These tests exercise the filter pass runner below the level of a finished picture. They follow
 * its steps in turn: reading the filter id from an element, resolving it to a list of paint
 * passes, and running a draw callback once per pass on a recording canvas. While a pass runs, its
 * settings are placed in fields of the painter, so the tests also check that these are put back
 * afterwards, even when the callback throws. Filter regions and the background context counter are
 * tested directly on the filter collection.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::shared_ptr<SvgDocument> passDocument(const char *svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg)));
}

} // namespace

TEST(SvgFilterPassesTest, FilterIdsComeFromStyleThenAttribute)
{
    // Element a has both forms, and the style wins with g over the attribute's f, after the spaces
    // and quotes around the reference are dropped. A bare name is accepted and trimmed to blur.
    // Both none and a missing attribute give no id.
    const auto document = passDocument(
        "<svg><rect id='a' filter='url(#f)' style='filter: url( \"#g\" )'/><rect id='b' filter=' blur '/>"
        "<rect id='c' filter='none'/><rect id='d'/></svg>");
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"a", QStringLiteral("g")}, {"b", QStringLiteral("blur")}, {"c", std::nullopt}, {"d", std::nullopt}};
    for (const auto &[id, expected] : cases) {
        EXPECT_EQ(SvgFilterPassRunner::getFilterId(*document->getElementById(QString::fromUtf8(id))), expected)
            << id;
    }
}

// The two results must stay distinct: an empty list means there is nothing to draw, while an
// element without a filter gets one pass that changes nothing. The identity check is therefore
// false for the empty list, and also for a pass whose only change is an offset of 1.
TEST(SvgFilterPassesTest, UnknownFilterGivesNoPassAndNoFilterOnePlainPass)
{
    const auto document = passDocument("<svg><rect id='a' filter='url(#missing)'/><rect id='b'/></svg>");
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    EXPECT_TRUE(SvgFilterPassRunner::resolveFilterPassesImpl(painter, *document->getElementById(QStringLiteral("a")))
                    .isEmpty());
    const SvgFilterPasses plain =
        SvgFilterPassRunner::resolveFilterPassesImpl(painter, *document->getElementById(QStringLiteral("b")));
    EXPECT_TRUE(SvgFilterPassRunner::isIdentityOnlyFilterPasses(plain));

    auto shifted = std::make_shared<SvgFilterPaintPass>();
    shifted->offset = QPointF(1, 0);
    EXPECT_FALSE(SvgFilterPassRunner::isIdentityOnlyFilterPasses({shifted}));
    EXPECT_FALSE(SvgFilterPassRunner::isIdentityOnlyFilterPasses({}));
}

TEST(SvgFilterPassesTest, RunnerDrawsEachPassAndPutsThePainterFieldsBack)
{
    const auto document = passDocument("<svg/>");
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    auto first = std::make_shared<SvgFilterPaintPass>();
    first->paintStroke = false;
    first->fillColor = QColor(Qt::red);
    auto second = std::make_shared<SvgFilterPaintPass>();
    second->offset = QPointF(3, 4);
    second->blendMode = SvgBlendMode::multiply;

    MkRecordingSvgCanvas canvas;
    QStringList seen;
    const SvgElementDraw draw = [&](const SvgImageFilter *, const SvgColorFilter *,
                                    std::optional<SvgBlendMode> blendMode) {
        // Records what the painter's fields hold at the moment of the draw: fill and stroke as 1
        // or 0, the override colour or a dash, then the blend mode handed to the callback, with -1
        // for none.
        seen.append(QStringLiteral("%1 %2 %3 %4")
                        .arg(painter.paintFill)
                        .arg(painter.paintStroke)
                        .arg(painter.fillColorOverride ? painter.fillColorOverride->name() : QStringLiteral("-"))
                        .arg(blendMode ? toString(*blendMode) : QStringLiteral("-1")));
    };
    SvgFilterPassRunner::paintWithFilterPassesImpl(painter, canvas, {first, second}, draw,
                                                   QRectF(0, 0, 10, 10), QRectF(-1, -1, 12, 12));
    // The second pass shows stroke 1 and no colour, so nothing of the first pass leaks into it.
    EXPECT_EQ(seen, QStringList({QStringLiteral("1 0 #ff0000 -1"),
                                 QStringLiteral("1 1 - multiply")}));
    // Each pass has its own save and restore. The clip comes before the translate, so the region
    // stays in place while the content moves by (3, 4), and a pass without an offset gets no
    // translate at all. The clip is recorded by its edges: -1 + 12 = 11.
    EXPECT_EQ(canvas.calls(), QStringList({QStringLiteral("save"), QStringLiteral("clipRect(-1, -1, 11, 11, aa)"),
                                           QStringLiteral("restore"), QStringLiteral("save"),
                                           QStringLiteral("clipRect(-1, -1, 11, 11, aa)"),
                                           QStringLiteral("translate(3, 4)"), QStringLiteral("restore")}));
    EXPECT_TRUE(painter.paintStroke);
    EXPECT_FALSE(painter.fillColorOverride);
    EXPECT_FALSE(painter.activeFilterPass);

    const SvgElementDraw failing = [&](const SvgImageFilter *, const SvgColorFilter *, std::optional<SvgBlendMode>) {
        throw std::runtime_error("draw failed");
    };
    // The pass used here switches the stroke off, so paintStroke being true afterwards shows that
    // the field is restored while the exception leaves the runner.
    EXPECT_THROW(SvgFilterPassRunner::paintWithFilterPassesImpl(painter, canvas, {first}, failing, QRectF(),
                                                                std::nullopt),
                 std::runtime_error);
    EXPECT_TRUE(painter.paintStroke);
    EXPECT_FALSE(painter.activeFilterPass);
}

TEST(SvgFilterPassesTest, RegionsScaleWithTheBoundsInBoundingBoxUnits)
{
    SvgFilters filters;
    const SvgFilterRegion region = filters.getFilterRegion(QStringLiteral("none"));
    // An id with no filter behind it gets the default region of -10% and 120%: x = -0.1 × 100, y =
    // -0.1 × 50, width 1.2 × 100 and height 1.2 × 50.
    EXPECT_EQ(region.computeRect(QRectF(0, 0, 100, 50)), QRectF(-10, -5, 120, 60));
    // The last member switches bounding box units off, and the four numbers are then used as they
    // stand, whatever the bounds.
    SvgFilterRegion user{1, 2, 3, 4, false};
    EXPECT_EQ(user.computeRect(QRectF(0, 0, 100, 50)), QRectF(1, 2, 3, 4));
    // A pop with nothing pushed has no effect. If it took the depth to -1, the push after it would
    // give 0 instead of 1.
    filters.popBackgroundContext();
    filters.pushBackgroundContext();
    EXPECT_EQ(filters.backgroundContextDepth(), 1);
    filters.popBackgroundContext();
    filters.popBackgroundContext();
    EXPECT_EQ(filters.backgroundContextDepth(), 0);
}
