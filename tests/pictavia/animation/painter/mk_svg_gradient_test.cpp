/*
 * Checks how gradient elements become brushes: their stops, the templates they refer to, their
 * units, geometry and spread, the shader cache, and conic gradients. Most tests put definitions
 * into a fixture and ask its painter for the shader of a url reference within given paint bounds.
 * The brush's gradient then holds the geometry and its transform maps that onto the bounds, so
 * both have to be read together. The conic sweep is checked on painted pixels instead.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Members are initialised in the order they are declared, so the document must stay above the
// painter that is built from it.
struct GradientFixture
{
    explicit GradientFixture(const QString &defs)
        : document(std::make_shared<SvgDocument>(
              SvgParser::parse(QStringLiteral("<svg viewBox='0 0 100 100'><defs>%1</defs></svg>").arg(defs)))),
          painter(document, {}, {}, {}, std::nullopt, false)
    {
    }

    // The id must exist, as the lookup is dereferenced unchecked. The node belongs to the
    // fixture's document, so changes made through the reference are seen by later calls.
    SvgNode &node(const char *id) { return *document->getElementById(QString::fromLatin1(id)); }
    std::optional<QBrush> shader(const char *id, const QRectF &bounds = QRectF(0, 0, 100, 100))
    {
        return painter.resolvePaintServerShader(QStringLiteral("url(#%1)").arg(QString::fromLatin1(id)), bounds);
    }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

// The brush must hold a gradient and outlive the reference, which points into the brush's own
// data.
const QGradient &gradientOf(const std::optional<QBrush> &brush)
{
    return *brush->gradient();
}

} // namespace

TEST(SvgGradientTest, StopsAreReadSortedAndFilled)
{
    GradientFixture fixture(QStringLiteral(
        "<linearGradient id='one'><stop offset='0.3' stop-color='red'/></linearGradient>"
        "<linearGradient id='two'><stop offset='0.8' stop-color='red'/><stop offset='0.2' stop-color='blue'/></linearGradient>"
        "<linearGradient id='offsets'><stop id='over' offset='150%'/><stop id='under' offset='-0.5'/>"
        "<stop id='text50' offset='50'/><stop id='animated'/></linearGradient>"
        "<linearGradient id='alpha'><stop stop-color='red' stop-opacity='50%' opacity='0.5'/>"
        "<stop offset='1' stop-color='red' stop-opacity='50'/></linearGradient>"
        "<linearGradient id='colour'><stop stop-color='red' style='stop-color: blue'/>"
        "<stop offset='1' style='stop-color: lime; stop-opacity: 0'/><stop offset='1'/></linearGradient>"));
    // A lone stop, wherever it lies, is spread to both ends as two stops of its colour.
    const QList<GradientStop> one = AnimatedSvgPainter::parseGradientStops(fixture.node("one"));
    EXPECT_EQ(one, QList<GradientStop>({{0, QColor(Qt::red)}, {1, QColor(Qt::red)}}));

    // Two stops are sorted by offset, but not stretched to 0 and 1.
    const QList<GradientStop> two = AnimatedSvgPainter::parseGradientStops(fixture.node("two"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0), (GradientStop{0.2, QColor(Qt::blue)}));
    EXPECT_EQ(two.at(1), (GradientStop{0.8, QColor(Qt::red)}));

    // An animated number of 50 is 50 %, the text 50 fifty boxes.
    fixture.node("animated").setAttribute(QStringLiteral("offset"), 0.0);
    // The attribute has to exist before it can be animated, hence the base value of 0 first. The
    // animated value then wins over it.
    fixture.node("animated").attribute(QStringLiteral("offset"))->setAnimatedValue(50.0);
    QList<double> offsets;
    for (const GradientStop &stop : AnimatedSvgPainter::parseGradientStops(fixture.node("offsets"))) {
        offsets.append(stop.offset);
    }
    // Sorted after clamping: -0.5 becomes 0, the animated 50 becomes 0.5, and both 150% and the
    // text 50 become 1.
    EXPECT_EQ(offsets, QList<double>({0, 0.5, 1, 1}));

    // Both opacities multiply: 0.5 times 0.5 is 0.25. The bare 50 is clamped to 1, so that stop is
    // opaque.
    const QList<GradientStop> alpha = AnimatedSvgPainter::parseGradientStops(fixture.node("alpha"));
    EXPECT_NEAR(alpha.at(0).color.alphaF(), 0.25, 0.01);
    EXPECT_EQ(alpha.at(1).color.alpha(), 255);

    // The attribute's red goes before the blue in the style. The last two stops share offset 1 and
    // keep their order in the document, and a stop without a colour is black.
    const QList<GradientStop> colour = AnimatedSvgPainter::parseGradientStops(fixture.node("colour"));
    EXPECT_EQ(colour.at(0).color, QColor(Qt::red));
    EXPECT_EQ(colour.at(1).color, QColor(0, 255, 0, 0));
    EXPECT_EQ(colour.at(2).color, QColor(Qt::black));
}

TEST(SvgGradientTest, TemplatesPassAttributesAndStopsDownAChain)
{
    GradientFixture fixture(QStringLiteral(
        "<linearGradient id='a' x1='10%'><stop stop-color='red'/><stop offset='0.5' stop-color='lime'/>"
        "<stop offset='1' stop-color='blue'/></linearGradient>"
        "<linearGradient id='b' href='#a' x2='50%'/>"
        "<linearGradient id='p' href='#q' x1='0.25'><stop stop-color='red'/></linearGradient>"
        "<linearGradient id='q' xlink:href='#p' x1='0.75' x2='0.5'/>"
        "<linearGradient id='light' color-interpolation='linearRGB'><stop stop-color='red'/>"
        "<stop offset='0.5' stop-color='lime'/><stop offset='1' stop-color='blue'/></linearGradient>"
        "<linearGradient id='dark' href='#light'/>"));
    const std::optional<QBrush> b = fixture.shader("b");
    ASSERT_TRUE(b);
    ASSERT_EQ(gradientOf(b).type(), QGradient::LinearGradient);
    const auto &linear = static_cast<const QLinearGradient &>(gradientOf(b));
    // x1 comes from the template a, x2 from b itself, and all three stops from a, since b has
    // none.
    EXPECT_EQ(linear.start(), QPointF(0.1, 0));
    EXPECT_EQ(linear.finalStop(), QPointF(0.5, 0));
    EXPECT_EQ(linear.stops().size(), 3);
    // The bounding box maps the fractions onto the paint bounds.
    EXPECT_EQ(b->transform().map(QPointF(0.5, 0)), QPointF(50, 0));

    // A cycle ends; the element's own attributes lie over its template's.
    const std::shared_ptr<const ResolvedGradientDefinition> p = fixture.painter.resolveGradientDefinition(QStringLiteral("p"));
    ASSERT_TRUE(p);
    EXPECT_EQ(AnimatedSvgPainter::valueText(p->attribute(QStringLiteral("x1"))), QStringLiteral("0.25"));
    EXPECT_EQ(AnimatedSvgPainter::valueText(p->attribute(QStringLiteral("x2"))), QStringLiteral("0.5"));
    // The template q leads back to p. One stop is found, p's own, and it is filled to two.
    EXPECT_EQ(p->stops.size(), 2);

    const std::optional<QBrush> dark = fixture.shader("dark");
    ASSERT_TRUE(dark);
    // The template's linearRGB is passed down too. Each of the two segments is cut into 8 pieces,
    // which makes 17 stops, and index 4 is the middle of the first. Half of full red in linear
    // light is about 188 in sRGB, against 128 for a plain average, so 150 tells them apart.
    EXPECT_EQ(gradientOf(dark).stops().size(), 17);
    // Halfway from red to lime in linear light is brighter than the sRGB halfway.
    EXPECT_GT(gradientOf(dark).stops().at(4).second.red(), 150);
}

TEST(SvgGradientTest, ChainsOfTemplatesAndUnknownIdsEnd)
{
    QString defs = QStringLiteral("<linearGradient id='g0'><stop stop-color='red'/></linearGradient>");
    // Each gradient refers to the one before it and only g0 has a stop, so gN needs N steps to
    // find a colour.
    for (int index = 1; index < 2000; ++index) {
        defs += QStringLiteral("<linearGradient id='g%1' href='#g%2'/>").arg(index).arg(index - 1);
    }
    GradientFixture fixture(defs + QStringLiteral("<rect id='plain'/>"));
    // Past the chain limit the far end's stops are not reached.
    EXPECT_FALSE(fixture.shader("g1999"));
    EXPECT_TRUE(fixture.shader("g200"));
    // An element that isn't a gradient, an unknown id and a paint that isn't a url reference all
    // give no shader.
    EXPECT_FALSE(fixture.shader("plain"));
    EXPECT_FALSE(fixture.shader("missing"));
    EXPECT_FALSE(fixture.painter.resolvePaintServerShader(QStringLiteral("red"), QRectF(0, 0, 1, 1)));
}

TEST(SvgGradientTest, RadialGeometryAndFocalPoints)
{
    GradientFixture fixture(QStringLiteral(
        "<radialGradient id='zero' r='0'><stop stop-color='red'/></radialGradient>"
        "<radialGradient id='wide' fx='0.5' fr='0.9' r='0.4'><stop stop-color='red'/></radialGradient>"
        "<radialGradient id='far' gradientUnits='userSpaceOnUse' cx='50' cy='50' r='20' fx='150' fy='50' fr='5'>"
        "<stop stop-color='red'/></radialGradient>"
        "<radialGradient id='fronly' fr='0.2'><stop stop-color='red'/></radialGradient>"
        "<radialGradient id='user' gradientUnits=' UserSpaceOnUse ' r='50%'><stop stop-color='red'/></radialGradient>"));
    // A radius of zero gives no shader at all, even with a stop to paint.
    EXPECT_FALSE(fixture.shader("zero"));

    // The deduced return type drops the reference, so callers get a copy that outlives the local
    // brush.
    const auto radial = [&](const char *id, const QRectF &bounds = QRectF(0, 0, 100, 100)) {
        const std::optional<QBrush> brush = fixture.shader(id, bounds);
        EXPECT_TRUE(brush && brush->gradient()->type() == QGradient::RadialGradient) << id;
        return static_cast<const QRadialGradient &>(*brush->gradient());
    };
    // The focal radius of 0.9 is cut to the outer radius.
    EXPECT_DOUBLE_EQ(radial("wide").focalRadius(), 0.4);
    // The focal point asked for is 100 from the centre. Its circle of radius 5 has to fit within
    // the radius of 20, which leaves 15 to the right of x = 50.
    const QRadialGradient far = radial("far");
    // Just inside the edge: on it the toolkit draws noise.
    EXPECT_NEAR(far.focalPoint().x(), 50 + 15 * 0.999, 1e-9);
    EXPECT_EQ(far.focalPoint().y(), 50);
    EXPECT_EQ(far.focalRadius(), 5);
    const QRadialGradient fr = radial("fronly");
    EXPECT_EQ(fr.focalPoint(), fr.center());
    // Without fx or fy a focal radius has no effect.
    EXPECT_EQ(fr.focalRadius(), 0);
    // Percentages in user space refer to the paint bounds, not to the view box: the centre is 10 +
    // 100 across and 10 + 50 down, and the radius is half the width of 200. The units are matched
    // without regard to case or surrounding blanks.
    const QRadialGradient user = radial("user", QRectF(10, 10, 200, 100));
    EXPECT_EQ(user.radius(), 100);
    EXPECT_EQ(user.center(), QPointF(110, 60));
}

TEST(SvgGradientTest, UnitsSpreadsAndDegenerateBounds)
{
    GradientFixture fixture(QStringLiteral(
        "<linearGradient id='user' gradientUnits='userSpaceOnUse' x2='50%' spreadMethod=' REFLECT '>"
        "<stop stop-color='red'/></linearGradient>"
        "<linearGradient id='text' gradientUnits='userSpaceOnUse' x2='abc' spreadMethod='pad'>"
        "<stop stop-color='red'/></linearGradient>"
        "<linearGradient id='repeat' spreadMethod='repeat' gradientTransform='rotate(90)'><stop stop-color='red'/></linearGradient>"
        "<linearGradient id='box' spreadMethod='sideways'><stop stop-color='red'/></linearGradient>"));
    const std::optional<QBrush> user = fixture.shader("user", QRectF(10, 10, 200, 100));
    ASSERT_TRUE(user);
    // Half of the width of 200, from the left edge at 10.
    EXPECT_EQ(static_cast<const QLinearGradient &>(*user->gradient()).finalStop().x(), 110);
    EXPECT_EQ(user->gradient()->spread(), QGradient::ReflectSpread);
    EXPECT_TRUE(user->transform().isIdentity());
    const std::optional<QBrush> text = fixture.shader("text", QRectF(10, 10, 200, 100));
    // An unreadable x2 ends at 100 and not at the right edge of the bounds, 210.
    EXPECT_EQ(static_cast<const QLinearGradient &>(*text->gradient()).finalStop().x(), 100);
    EXPECT_EQ(text->gradient()->spread(), QGradient::PadSpread);
    // The point (1, 0) turns to (0, 1) and the box of 10 by 20 takes it to (0, 20). Scaled first,
    // it would end at (0, 10).
    const std::optional<QBrush> repeat = fixture.shader("repeat", QRectF(0, 0, 10, 20));
    EXPECT_EQ(repeat->gradient()->spread(), QGradient::RepeatSpread);
    // The gradient turns first, then the box scales it.
    EXPECT_EQ(repeat->transform().map(QPointF(1, 0)), QPointF(0, 20));
    // An unknown spread method falls back to pad.
    EXPECT_EQ(fixture.shader("box")->gradient()->spread(), QGradient::PadSpread);
    // A horizontal line has no box to fit a gradient to.
    EXPECT_FALSE(fixture.shader("box", QRectF(0, 5, 100, 0)));
    // User space units need no box, so the same flat bounds still give a shader.
    EXPECT_TRUE(fixture.shader("user", QRectF(0, 5, 100, 0)));
}

TEST(SvgGradientTest, ShadersAreSharedPerIdBoundsAndAttributes)
{
    GradientFixture fixture(QStringLiteral("<linearGradient id='g'><stop stop-color='red'/></linearGradient>"));
    // The brushes are dropped; only the cache's size matters here. Bounds a thousandth apart share
    // an entry, while a height of 20 adds a second.
    fixture.shader("g", QRectF(0, 0, 10, 10));
    fixture.shader("g", QRectF(0, 0, 10, 10.001));
    EXPECT_EQ(fixture.painter.renderCache().gradientShaders.size(), 1);
    fixture.shader("g", QRectF(0, 0, 10, 20));
    EXPECT_EQ(fixture.painter.renderCache().gradientShaders.size(), 2);
}

TEST(SvgGradientTest, ConicAnglesAndTheClockwiseSweep)
{
    struct Angle
    {
        const char *text;
        double radians;
    };
    // A bare number is in degrees. Text that doesn't read as one number with a known unit gives 0,
    // as does "9 0" with its inner blank.
    for (const Angle &angle : {Angle{"0.25turn", kSvgPi / 2}, Angle{"90", kSvgPi / 2}, Angle{" 90DEG ", kSvgPi / 2},
                               Angle{"100grad", kSvgPi / 2}, Angle{"1rad", 1}, Angle{"x", 0}, Angle{"", 0},
                               Angle{"9 0", 0}}) {
        EXPECT_NEAR(AnimatedSvgPainter::parseConicAngle(QString::fromLatin1(angle.text)), angle.radians, 1e-12)
            << angle.text;
    }
    EXPECT_EQ(AnimatedSvgPainter::parseConicAngle(QVariant()), 0);

    for (const char *from : {"0", "0.25turn"}) {
        const QString svg = QStringLiteral(
                                "<svg viewBox='0 0 100 100'><defs><conicGradient id='c' from='%1'>"
                                "<stop stop-color='#000000'/><stop offset='1' stop-color='#ff0000'/></conicGradient></defs>"
                                "<rect width='100' height='100' fill='url(#c)'/></svg>")
                                .arg(QString::fromLatin1(from));
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read below.
            QPainter target(&image);
            MkQPainterSvgCanvas canvas(target);
            AnimatedSvgPainter(std::make_shared<SvgDocument>(SvgParser::parse(svg)), {}, {}, {}, std::nullopt,
                               false)
                .paint(canvas, QSizeF(100, 100));
        }
        const double start = std::string(from) == "0" ? 0 : kSvgPi / 2;
        for (const double theta : {0.3, 1.2, kSvgPi, 4.0, 5.5}) {
            // Samples lie on a circle of 40 about the centre. With y pointing down, a growing
            // angle runs clockwise from the right, as the sweep does.
            const QPoint at(int(std::lround(50 + 40 * std::cos(theta))), int(std::lround(50 + 40 * std::sin(theta))));
            // The added turn keeps the value positive, because fmod takes the sign of its first
            // argument. From a quarter turn, an angle of 0.3 gives 0.3 - 1.571 + 6.283 = 5.012,
            // about 0.798 of a turn, so red should be near 203.
            double sweep = std::fmod(theta - start + 2 * kSvgPi, 2 * kSvgPi);
            const int expected = int(std::lround(255 * sweep / (2 * kSvgPi)));
            // Rounding to whole pixels shifts the angle by about a fortieth of a radian, or one
            // level of red, well within the tolerance.
            EXPECT_NEAR(qRed(image.pixel(at)), expected, 12) << from << " at " << theta;
        }
    }
}
