/*
 * Checks three layers of the SVG filter code: the registry a parsed document fills, the link from
 * a primitive to its source element, and the paint passes and image filters used for drawing.
 * Registry and linking tests parse a short SVG text and query document.filters(), while other
 * tests build SvgFilters, passes or image filters directly. Primitives travel as shared pointers,
 * so a change made through one lookup shows in the next, and a primitive can be used after its
 * document is gone. Passes are changed by copying, so those tests watch what a copy keeps and what
 * it shares.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

// Runs the full parser, so the registry and the node links under test are made the way a real
// document makes them. The text must be UTF-8.
SvgDocument registryDocument(const char *svg)
{
    return SvgParser::parse(QString::fromUtf8(svg));
}

// Reduces primitives to their types in list order, so one comparison covers count, order and
// class.
QList<SvgFilterType> registryTypes(const SvgFilters::Primitives &primitives)
{
    QList<SvgFilterType> types;
    for (const std::shared_ptr<SvgFilter> &primitive : primitives) {
        types.append(primitive->type());
    }
    return types;
}

} // namespace

TEST(FilterRegistry, AFilterWithoutPrimitivesHasARegionButIsNoFilter)
{
    const SvgDocument document = registryDocument("<svg><filter id='f' x='0.5'><desc/></filter></svg>");
    // The region is stored even though desc yields no primitive. A region entry is therefore no
    // proof that the filter can be applied; hasFilter is the test for that.
    EXPECT_TRUE(document.filters().regionsById().contains(QStringLiteral("f")));
    EXPECT_EQ(document.filters().getFilterRegion(QStringLiteral("f")).x, 0.5);
    EXPECT_FALSE(document.filters().hasFilter(QStringLiteral("f")));
    EXPECT_TRUE(document.filters().getAllById(QStringLiteral("f")).isEmpty());
}

TEST(FilterRegistry, ASecondFilterOfTheSameIdReplacesTheRegionAndAppendsPrimitives)
{
    const SvgDocument document = registryDocument(
        "<svg><filter id='f' x='0.5'><feFlood/></filter><filter id='f' x='0.25'><feOffset/><feTile/></filter></svg>");
    // The two stores treat a repeated id differently: the later region wins, 0.25 over 0.5, while
    // the flood of the first filter stays ahead of the offset and tile of the second.
    EXPECT_EQ(document.filters().getFilterRegion(QStringLiteral("f")).x, 0.25);
    EXPECT_EQ(registryTypes(document.filters().getAllById(QStringLiteral("f"))),
              QList<SvgFilterType>({SvgFilterType::flood, SvgFilterType::offset, SvgFilterType::tile}));
}

TEST(FilterRegistry, RegionsInBoundingBoxAndUserSpaceUnits)
{
    SvgFilters filters;
    const QRectF bounds = QRectF(QPointF(10, 20), QPointF(110, 70));
    // An unknown id gets the default bounding-box region instead of an error. The box is 100 by 50
    // at (10, 20); a margin of a tenth on each side moves the corner to (10 - 10, 20 - 5) = (0,
    // 15) and makes the size 120 by 60, ending at (120, 75).
    EXPECT_EQ(filters.getFilterRegion(QStringLiteral("unknown")).computeRect(bounds), QRectF(QPointF(0, 15), QPointF(120, 75)));
    const SvgFilterRegion user{5, 6, 30, 40, false};
    // With the last member false, the bounds must not matter, not even a null rectangle. The far
    // corner is (5 + 30, 6 + 40) = (35, 46) each time.
    for (const QRectF &any : {bounds, QRectF(), QRectF(-100, 3, 1, 1)}) {
        EXPECT_EQ(user.computeRect(any), QRectF(QPointF(5, 6), QPointF(35, 46)));
    }
}

TEST(FilterRegistry, AllListsIdsInFirstAddedOrderAndGetAllByIdIsACopy)
{
    SvgDocument document = registryDocument(
        "<svg><filter id='a'><feFlood/><feOffset/></filter><filter id='b'><feTile/></filter></svg>");
    EXPECT_EQ(registryTypes(document.filters().all()),
              QList<SvgFilterType>({SvgFilterType::flood, SvgFilterType::offset, SvgFilterType::tile}));
    // The returned list is a value, so clearing it leaves the registry's own list at two entries.
    SvgFilters::Primitives copy = document.filters().getAllById(QStringLiteral("a"));
    copy.clear();
    EXPECT_EQ(document.filters().getAllById(QStringLiteral("a")).size(), 2);
    // The primitives themselves are shared.
    svgFilterAs<SvgOffsetFilter>(document.filters().getAllById(QStringLiteral("a")).at(1))->dx = 7;
    // Filter a was added first, so its offset is at index 1 in all() as well, and both lookups
    // reach the same object.
    EXPECT_EQ(svgFilterAs<SvgOffsetFilter>(document.filters().all().at(1))->dx, 7);
    // The cast yields null when the primitive is of another class; here index 1 holds an offset,
    // not a flood.
    EXPECT_FALSE(svgFilterAs<SvgFloodFilter>(document.filters().all().at(1)));
}

TEST(FilterRegistry, PoppingAnEmptyBackgroundStackIsHarmless)
{
    SvgFilters filters;
    // A pop on the empty stack must leave no debt behind, or the two pushes below would not give a
    // size of 2.
    filters.popBackgroundContext();
    filters.pushBackgroundContext();
    filters.pushBackgroundContext();
    EXPECT_EQ(filters.backgroundContexts().size(), 2);
    // Two of these four pops empty the stack and the other two find nothing to remove.
    for (int pop = 0; pop < 4; ++pop) {
        filters.popBackgroundContext();
    }
    EXPECT_TRUE(filters.backgroundContexts().isEmpty());
}

TEST(FilterRegistry, TransferFunctionsFollowTheNodesCurrentValues)
{
    const SvgDocument document = registryDocument(
        "<svg><filter id='f'><feComponentTransfer><feFuncR type='linear' slope='2' intercept='x' "
        "tableValues='1, 2'/></feComponentTransfer></filter></svg>");
    const auto transfer = svgFilterAs<SvgComponentTransferFilter>(document.filters().all().at(0));
    const std::shared_ptr<SvgNode> funcR = transfer->node()->children().at(0);
    // Holds the fallback for attributes that cannot be read. Gamma differs from the linear type in
    // the document, so the result shows which source was used.
    SvgComponentTransferFunction previous;
    previous.intercept = 0.5;
    previous.type = SvgComponentTransferType::gamma;
    funcR->setAttribute(QStringLiteral("slope"), QStringLiteral("3px"));
    funcR->setAttribute(QStringLiteral("type"), QStringLiteral("bogus"));
    // Reads the node as it is now, not as it was parsed. Slope '3px' gives 3 with the unit
    // dropped, intercept 'x' is no number and keeps 0.5, type 'bogus' keeps gamma, and the table
    // still comes from the element.
    SvgComponentTransferFunction function = svgParseComponentTransferFunctionFromNode(*funcR, previous);
    EXPECT_EQ(function.slope, 3);
    EXPECT_EQ(function.intercept, 0.5);
    EXPECT_EQ(function.type, SvgComponentTransferType::gamma);
    EXPECT_EQ(function.tableValues, QList<double>({1, 2}));
    // The first argument lands in funcR and the last in funcA; the pointers are to const
    // functions, so a change means passing a new one.
    transfer->updateFunctions(std::make_shared<const SvgComponentTransferFunction>(function), nullptr, nullptr,
                              SvgComponentTransferFunction::defaultFunction());
    EXPECT_EQ(transfer->funcR->slope, 3);
    EXPECT_EQ(*transfer->funcA, SvgComponentTransferFunction());
}

TEST(FilterLinking, PrimitivesAreTiedToTheirOwnElements)
{
    // The leading desc makes child positions differ from primitive positions. Pairing by plain
    // child index would tie the flood to desc.
    const SvgDocument document =
        registryDocument("<svg><filter id='f'><desc>d</desc><feFlood/><feOffset dx='3'/></filter></svg>");
    const SvgFilters::Primitives primitives = document.filters().getAllById(QStringLiteral("f"));
    ASSERT_EQ(primitives.size(), 2);
    ASSERT_TRUE(primitives.at(0)->node());
    EXPECT_EQ(primitives.at(0)->node()->tag(), QStringLiteral("feFlood"));
    ASSERT_TRUE(primitives.at(1)->node());
    EXPECT_EQ(primitives.at(1)->node()->tag(), QStringLiteral("feOffset"));
}

TEST(FilterLinking, FiltersSharingAnIdEachStartAtTheFirstPrimitive)
{
    const SvgDocument document = registryDocument(
        "<svg><filter id='f'><feFlood/></filter><filter id='f'><feOffset/><feTile/></filter></svg>");
    const SvgFilters::Primitives primitives = document.filters().getAllById(QStringLiteral("f"));
    ASSERT_EQ(primitives.size(), 3);
    // Linking restarts at index 0 for the second filter, although the list under the shared id is
    // flood, offset, tile. Its feOffset and feTile therefore take entries 0 and 1, and entry 2 is
    // left without a node. A node's tag need not match the primitive's type here.
    EXPECT_EQ(primitives.at(0)->node()->tag(), QStringLiteral("feOffset"));
    EXPECT_EQ(primitives.at(1)->node()->tag(), QStringLiteral("feTile"));
    EXPECT_FALSE(primitives.at(2)->node());
}

TEST(FilterLinking, APrimitivesNodeOutlivesItsTree)
{
    SvgFilters::Primitives primitives;
    {
        const SvgDocument document =
            registryDocument("<svg><filter id='f'><feFlood flood-color='red'/></filter></svg>");
        // Only the primitives leave this block. They keep their nodes alive once the document is
        // destroyed, but not the parent, which is why parent() is null below while attributes can
        // still be read.
        primitives = document.filters().getAllById(QStringLiteral("f"));
    }
    ASSERT_TRUE(primitives.at(0)->node());
    EXPECT_EQ(primitives.at(0)->node()->parent(), nullptr);
    EXPECT_TRUE(primitives.at(0)->node()->getAttributeValue(QStringLiteral("flood-color")).isValid());
}

TEST(FilterPasses, CopyWithKeepsTheClassAndItsOwnFields)
{
    auto turbulenceFilter = std::make_shared<SvgTurbulenceFilter>(QStringLiteral("f"));
    auto turbulence = std::make_shared<SvgTurbulencePaintPass>();
    turbulence->filter = turbulenceFilter;
    turbulence->offset = QPointF(1, 2);
    // Fields not named in the initialiser stay unset and are taken from the original, so the
    // offset survives a change of blend mode. The copy must also keep its derived class, or the
    // filter pointer would be lost.
    const auto multiplied = turbulence->copyWith({.blendMode = SvgBlendMode::multiply});
    ASSERT_EQ(multiplied->kind(), SvgFilterPaintPass::Kind::turbulence);
    EXPECT_EQ(svgPassAs<SvgTurbulencePaintPass>(*multiplied)->filter, turbulenceFilter);
    EXPECT_EQ(multiplied->blendMode, SvgBlendMode::multiply);
    EXPECT_EQ(multiplied->offset, QPointF(1, 2));
    EXPECT_TRUE(multiplied->paintFill);

    auto base = std::make_shared<SvgFilterPaintPass>();
    base->fillColor = QColor(Qt::red);
    base->strokeColor = QColor(Qt::blue);
    base->blendMode = SvgBlendMode::screen;
    const auto copied = base->copyWith({});
    EXPECT_EQ(copied->kind(), SvgFilterPaintPass::Kind::base);
    EXPECT_EQ(copied->fillColor, QColor(Qt::red));
    EXPECT_EQ(copied->strokeColor, QColor(Qt::blue));
    // Giving nothing cannot clear a field.
    EXPECT_EQ(copied->copyWith({.blendMode = std::nullopt})->blendMode, SvgBlendMode::screen);

    auto displacement = std::make_shared<SvgDisplacementMapPaintPass>();
    displacement->textureHref = QStringLiteral("t.png");
    displacement->mapHref = QStringLiteral("m.png");
    // An explicit false counts as given, unlike an unset field, so it must replace the default of
    // true without touching paintStroke.
    const auto unfilled = displacement->copyWith({.paintFill = false});
    const auto *unfilledDisplacement = svgPassAs<SvgDisplacementMapPaintPass>(*unfilled);
    ASSERT_TRUE(unfilledDisplacement);
    EXPECT_FALSE(unfilled->paintFill);
    EXPECT_TRUE(unfilled->paintStroke);
    EXPECT_EQ(unfilledDisplacement->textureHref, QStringLiteral("t.png"));
    EXPECT_EQ(unfilledDisplacement->mapHref, QStringLiteral("m.png"));

    auto shadow = std::make_shared<SvgInnerShadowPaintPass>();
    shadow->basePasses = SvgFilterPaintPass::plainList();
    shadow->cutoutPasses = {base};
    const auto shadowCopy = shadow->copyWith({.offset = QPointF(3, 3)});
    const auto *copiedShadow = svgPassAs<SvgInnerShadowPaintPass>(*shadowCopy);
    ASSERT_TRUE(copiedShadow);
    EXPECT_EQ(copiedShadow->offset, QPointF(3, 3));
    // The copy shares the list storage with the original. Anything in copyWith that detached these
    // lists would keep the values equal but fail here.
    EXPECT_TRUE(copiedShadow->basePasses.isSharedWith(shadow->basePasses));
    EXPECT_TRUE(copiedShadow->cutoutPasses.isSharedWith(shadow->cutoutPasses));
    EXPECT_FALSE(svgPassAs<SvgTurbulencePaintPass>(*shadow));
}

TEST(FilterPasses, ComposedImageFiltersApplyTheInnerFirst)
{
    // Writes its name to the log instead of touching the image, which makes the order of
    // application visible. It keeps a reference, so the log has to outlive the filters.
    class Recording : public SvgImageFilter
    {
    public:
        Recording(QStringList &log, QString name) : m_log(log), m_name(std::move(name)) {}
        void apply(QImage &, const QTransform &) const override { m_log.append(m_name); }

    private:
        QStringList &m_log;
        QString m_name;
    };
    QStringList log;
    const auto outer = std::make_shared<const Recording>(log, QStringLiteral("outer"));
    const auto inner = std::make_shared<const Recording>(log, QStringLiteral("inner"));
    // With one side missing, the other comes back as the same pointer, with no wrapper around it.
    EXPECT_EQ(SvgFilters::composeImageFilter(outer, nullptr), outer);
    EXPECT_EQ(SvgFilters::composeImageFilter(nullptr, inner), inner);
    EXPECT_FALSE(SvgFilters::composeImageFilter(nullptr, nullptr));
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    SvgFilters::composeImageFilter(outer, inner)->apply(image, QTransform());
    EXPECT_EQ(log, QStringList({QStringLiteral("inner"), QStringLiteral("outer")}));
}

TEST(FilterPasses, TheSourceInColourFilterPaintsTheColourWithTheSourcesAlpha)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The image format stores premultiplied pixels, so the colour is converted on the way in and
    // back again before it is compared.
    image.setPixel(0, 0, qPremultiply(qRgba(10, 200, 30, 128)));
    // Only the alpha of the source survives. Opaque blue at alpha 128 is stored as blue 128, which
    // unpremultiplies to 255, and the source's red of 10 becomes 0.
    SvgBlendColorFilter(QColor(0, 0, 255, 255)).apply(image);
    const QRgb pixel = qUnpremultiply(image.pixel(0, 0));
    EXPECT_EQ(qAlpha(pixel), 128);
    EXPECT_EQ(qBlue(pixel), 255);
    EXPECT_EQ(qRed(pixel), 0);
}
