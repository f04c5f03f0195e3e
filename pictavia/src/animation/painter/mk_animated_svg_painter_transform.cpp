/*
 * Places an element on the canvas from its offset-path, transform, origin and perspective
 * properties. applyTransform is the entry point: it applies the motion path first, then parses the
 * transform list, gathers it into one matrix around the origin, and uses that matrix to decide
 * whether the element can be drawn. Purely 2D lists are then replayed on the canvas function by
 * function, while lists with 3D functions or a perspective are flattened to a 2D matrix. The
 * remaining methods turn property text into lengths, angles and reference boxes. Parsed motion
 * paths are kept in m_motionPathCache between calls.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/smil/mk_motion_path.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegrees = kSvgPi / 180.0;

// Supplies the arguments that a transform function may omit, such as the second one in
// translate(5).
double argument(const QList<double> &values, qsizetype index, double fallback)
{
    return index < values.size() ? values.at(index) : fallback;
}

// The storage is column by column, so row 0 of column 1 is entry 4, the share of y that is added
// to x. At 45 degrees the tangent is 1 and x grows by the whole of y.
Matrix4x4 skewMatrix(int row, int column, double degrees)
{
    Matrix4x4::Storage storage = Matrix4x4::identity().storage();
    storage[size_t(4 * column + row)] = std::tan(degrees * kDegrees);
    return Matrix4x4(storage);
}

// Callers treat empty text as a property that is not set.
QString propertyText(SvgNode &node, const char *name)
{
    return mkTrim(AnimatedSvgPainter::valueText(
        AnimatedSvgPainter::getStyleOrAttributeValue(node, QString::fromLatin1(name))));
}

// The number of a text that is exactly a number once trimmed.
std::optional<double> plainNumber(QStringView text)
{
    return svgReadDecimal(svgTrimmed(text));
}

// One coordinate of an origin on an axis that starts at `start` and spans `extent`.
double parseOriginValue(const QString &token, double extent, double start)
{
    const QString word = token.toLower();
    // Start words of both axes are accepted together, because the caller has already decided which
    // axis the token is for.
    if (word == u"left" || word == u"top") {
        return start;
    }
    if (word == u"center") {
        return start + extent / 2;
    }
    if (word == u"right" || word == u"bottom") {
        return start + extent;
    }
    if (word.endsWith(u'%')) {
        // On a box that starts at 10 and spans 200, "25%" gives 10 + 50 = 60.
        if (const std::optional<double> percent = plainNumber(QStringView(word).chopped(1))) {
            return start + *percent / 100 * extent;
        }
    }
    // Lengths count from the start of the box, so "5px" on a box that starts at 10 gives 15.
    return start + AnimatedSvgPainter::parseLengthToPixels(word, extent);
}

// The horizontal and vertical words of an origin value, in that order.
std::pair<QString, QString> originTokens(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList tokens = text.split(spaces, Qt::SkipEmptyParts);
    QString horizontal = tokens.value(0);
    // A single word sets the horizontal position and leaves the vertical one centred.
    QString vertical = tokens.size() >= 2 ? tokens.at(1) : QStringLiteral("center");
    // Turns "top left" into "left top". The words are swapped when both are keywords of the
    // opposite axis, so "10px 20px" keeps its order.
    if (tokens.size() >= 2 && AnimatedSvgPainter::isVerticalKeyword(horizontal)
        && AnimatedSvgPainter::isHorizontalKeyword(vertical)) {
        std::swap(horizontal, vertical);
    }
    return {horizontal, vertical};
}

bool isFiniteAffine(const Matrix4x4 &matrix)
{
    const std::array<double, 6> affine = matrix.extract2DMatrix();
    return std::all_of(affine.begin(), affine.end(), [](double value) { return std::isfinite(value); });
}

} // namespace

// Returns false when the element has no picture and must be skipped. By then the motion path may
// already have moved the canvas, and nothing here saves or restores it, so the caller has to
// bracket this call with its own save and restore.
bool AnimatedSvgPainter::applyTransform(MkSvgCanvas &canvas, SvgNode &node)
{
    // Comes first, and before the early returns, so that the motion applies without a transform
    // too and the transform functions work in the coordinates already moved along the path.
    applyOffsetMotionPath(canvas, node);
    const QString text = propertyText(node, "transform");
    if (text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QList<SvgTransform> functions = SvgTransform::parse(text);
    // A list from which no function could be parsed leaves the element untransformed, but still
    // drawn.
    if (functions.isEmpty()) {
        return true;
    }
    std::optional<QPointF> origin = parseTransformOrigin(node);
    // An origin at (0, 0) would add two shifts by nothing, so it is dropped.
    if (origin && origin->isNull()) {
        origin.reset();
    }
    std::optional<double> perspective = getPerspective(node);
    // Zero, negative and NaN distances count as no perspective.
    if (perspective && !(*perspective > 0)) {
        perspective.reset();
    }
    const BackfaceVisibility backface = getBackfaceVisibility(node);
    // Every element's 3D transform is flattened by itself, whatever its transform-style.
    (void)getTransformStyle(node);
    // One 3D function is enough to send the whole list through the matrix, since the functions
    // have to be combined before they are flattened.
    const bool threeD = perspective
                        || std::any_of(functions.begin(), functions.end(), [](const SvgTransform &function) {
                               return is3DTransform(function.type());
                           });

    // The factors stand from outermost to innermost, so a point meets the last one first: it is
    // moved by minus the origin, goes through the functions from last to first, is moved back, and
    // then gets the perspective. With origin (50, 50) and scale(2), x = 60 becomes 10, then 20,
    // then 70.
    Matrix4x4 matrix = Matrix4x4::identity();
    if (perspective) {
        const QPointF centre = parsePerspectiveOrigin(node, getTransformReferenceBox(node));
        matrix = matrix * Matrix4x4::translation(centre.x(), centre.y(), 0)
                 * Matrix4x4::perspective(*perspective)
                 * Matrix4x4::translation(-centre.x(), -centre.y(), 0);
    }
    if (origin) {
        matrix = matrix * Matrix4x4::translation(origin->x(), origin->y(), 0);
    }
    for (const SvgTransform &function : functions) {
        matrix = matrix * createMatrix4x4(function);
    }
    if (origin) {
        matrix = matrix * Matrix4x4::translation(-origin->x(), -origin->y(), 0);
    }
    // An infinite or undefined matrix has no picture, and would hand the rasteriser points it
    // cannot place.
    if (!isFiniteAffine(matrix)) {
        return false;
    }
    // The plain case replays the same steps on the canvas, and there the matrix has served just
    // for the finite test. apply2DTransform and createMatrix4x4 must therefore agree on the 2D
    // functions, or the test would judge a different transform from the one drawn.
    if (!threeD) {
        if (origin) {
            canvas.translate(origin->x(), origin->y());
        }
        for (const SvgTransform &function : functions) {
            apply2DTransform(canvas, function);
        }
        if (origin) {
            canvas.translate(-origin->x(), -origin->y());
        }
        return true;
    }
    // A hidden back face draws nothing of the element and its subtree: skipping them gives that
    // picture without a singular matrix under later clips and shaders.
    if (backface == BackfaceVisibility::hidden && matrix.isBackfacing()) {
        return false;
    }
    // The six affine numbers are all that reaches the canvas, so the subtree starts from a flat
    // plane.
    canvas.transform(Matrix4x4::from2dMatrix(matrix.extract2DMatrix()));
    return true;
}

// Moves the canvas to a point on the path and then turns it, in that order, so the turn happens
// about that point and not about the old origin. An unusable or zero-length path leaves the canvas
// as it was.
void AnimatedSvgPainter::applyOffsetMotionPath(MkSvgCanvas &canvas, SvgNode &node)
{
    const QString offsetPath = propertyText(node, "offset-path");
    if (offsetPath.isEmpty()) {
        return;
    }
    const std::shared_ptr<const MotionPath> path = resolveMotionPath(offsetPath);
    if (!path || !(path->totalLength() > 0)) {
        return;
    }
    // Keeps an unset property apart from one with text, because the two resolvers have their own
    // defaults for the unset case.
    const auto optionalProperty = [&node](const char *name) -> std::optional<QString> {
        const QVariant value = getStyleOrAttributeValue(node, QString::fromLatin1(name));
        return value.isValid() ? std::optional<QString>(valueText(value)) : std::nullopt;
    };
    double progress = resolveOffsetDistanceProgress(optionalProperty("offset-distance"), *path);
    if (!std::isfinite(progress)) {
        progress = 0;
    }
    // The clamp holds the element at the ends of the path: an offset-distance of 150% stays at the
    // end.
    const MotionPathPoint point = path->getPointAtTime(std::clamp(progress, 0.0, 1.0));
    canvas.translate(point.position.x(), point.position.y());
    const double angle = resolveOffsetRotateRadians(optionalProperty("offset-rotate"), point);
    if (std::isfinite(angle) && angle != 0) {
        canvas.rotate(angle);
    }
}

// The key is the extracted path data and not the property text, so a url reference and a path()
// with equal data share an entry. When an animation changes the referenced data, the key changes
// with it and no stale path is returned.
std::shared_ptr<const MotionPath> AnimatedSvgPainter::resolveMotionPath(const QString &offsetPath)
{
    const std::optional<QString> data = extractPathDataFromOffsetPath(offsetPath);
    if (!data || data->isEmpty()) {
        return nullptr;
    }
    // This is a reference into the cache, where indexing has made an empty slot for new data; the
    // assignment below fills that slot directly.
    std::shared_ptr<const MotionPath> &cached = m_motionPathCache[*data];
    if (!cached) {
        cached = std::make_shared<const MotionPath>(*data);
    }
    return cached;
}

// Accepts a url reference to a path element in the document, or path() with its data quoted or
// bare and with an optional fill rule in front. Other values give no data, and the motion is then
// left out.
std::optional<QString>
AnimatedSvgPainter::extractPathDataFromOffsetPath(const QString &offsetPath) const
{
    const QString text = mkTrim(offsetPath);
    if (text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    const auto nonEmptyTrimmed = [](const QString &value) -> std::optional<QString> {
        const QString trimmed = mkTrim(value);
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    static const QRegularExpression urlReference(
        QStringLiteral("^url\\(\\s*#([^)]*)\\)$"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = urlReference.match(text); match.hasMatch()) {
        const QString id = mkTrim(match.captured(1));
        const std::shared_ptr<SvgNode> target =
            id.isEmpty() ? nullptr : m_document->root()->findById(id);
        // Only a path element is followed: the other shapes are no offset-path.
        if (!target || target->tag().toLower() != u"path") {
            return std::nullopt;
        }
        return nonEmptyTrimmed(getString(*target, QStringLiteral("d")).value_or(QString()));
    }
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("path(")) || !lower.endsWith(u')')) {
        return std::nullopt;
    }
    // The data is cut from the text as written and not from its lower-case copy, because letter
    // case matters in path data: M is absolute and m is relative.
    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.lastIndexOf(u')');
    const QString inner = mkTrim(text.sliced(open + 1, close - open - 1));
    if (inner.isEmpty()) {
        return std::nullopt;
    }
    const auto isQuote = [](QChar character) {
        return character == u'\'' || character == u'"';
    };
    // The whole content is one string when it begins and ends with the same quote.
    if (inner.size() >= 2 && isQuote(inner.front()) && inner.back() == inner.front()) {
        return nonEmptyTrimmed(inner.sliced(1, inner.size() - 2));
    }
    static const QRegularExpression quotedRun(QStringLiteral("['\"]([^'\"]+)['\"]"));
    // Takes the first quoted run, which passes over a fill rule in front: path(evenodd, "M0 0L9
    // 0") gives M0 0L9 0.
    if (const QRegularExpressionMatch match = quotedRun.match(inner); match.hasMatch()) {
        return nonEmptyTrimmed(match.captured(1));
    }
    const qsizetype comma = inner.indexOf(u',', 1);
    // Commas also separate numbers within path data, so the part before the first one is removed
    // only when it is a fill rule. In "M0,0 L9,0" that part is "M0", and the whole text is kept.
    if (comma > 0) {
        const QString rule = mkTrim(inner.first(comma)).toLower();
        if (rule == u"evenodd" || rule == u"nonzero") {
            return nonEmptyTrimmed(inner.sliced(comma + 1));
        }
    }
    return inner;
}

// Returns the distance as a fraction of the path's length. "50%" gives 0.5, "30px" on a path 120
// long gives 0.25, and a bare "25" is read as a percentage and also gives 0.25. The result is not
// limited to the range 0 to 1; applyOffsetMotionPath does that.
double AnimatedSvgPainter::resolveOffsetDistanceProgress(const std::optional<QString> &offsetDistance,
                                                         const MotionPath &path)
{
    const double total = path.totalLength();
    if (!(total > 0) || !offsetDistance) {
        return 0;
    }
    const QString text = mkTrim(*offsetDistance).toLower();
    if (text.isEmpty()) {
        return 0;
    }
    const auto finiteOrZero = [](double value) {
        return std::isfinite(value) ? value : 0.0;
    };
    if (text.endsWith(u'%')) {
        return finiteOrZero(plainNumber(QStringView(text).chopped(1)).value_or(0) / 100);
    }
    // The text is in lower case by now, so testing a to z is enough to tell a number with a unit
    // from a bare one.
    const bool hasLetter = std::any_of(text.cbegin(), text.cend(), [](QChar character) {
        return character >= u'a' && character <= u'z';
    });
    if (hasLetter) {
        return finiteOrZero(parseLengthToPixels(text, total) / total);
    }
    return finiteOrZero(plainNumber(text).value_or(0) / 100);
}

// Adds up the parts of the property. "auto" follows the path, "reverse" follows it with a half
// turn more, and an angle is added to either; "90deg" alone is a fixed turn that ignores the path.
// On a path heading at 0, "auto 90deg" gives a quarter turn.
double AnimatedSvgPainter::resolveOffsetRotateRadians(const std::optional<QString> &offsetRotate,
                                                      const MotionPathPoint &point)
{
    // The motion path's angle already turns clockwise in user space, as the canvas does.
    const double direction = point.angle;
    if (!offsetRotate) {
        return direction;
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList tokens = mkTrim(*offsetRotate).toLower().split(spaces, Qt::SkipEmptyParts);
    bool automatic = false;
    bool reverse = false;
    bool hasAngle = false;
    double sum = 0;
    for (const QString &token : tokens) {
        if (token == u"auto") {
            automatic = true;
        } else if (token == u"reverse") {
            // Reverse implies auto, so it works with or without that word.
            automatic = true;
            reverse = true;
        } else if (const std::optional<double> angle = parseAngleToRadians(token)) {
            sum += *angle;
            hasAngle = true;
        }
    }
    // Text without a recognised word or angle behaves like an unset property and follows the path.
    if (!automatic && !hasAngle) {
        return direction;
    }
    return sum + (automatic ? direction : 0) + (reverse ? kSvgPi : 0);
}

// Applies one 2D function to the canvas. The 3D types fall to the default and do nothing, which is
// why applyTransform must send a list containing one through createMatrix4x4 instead.
void AnimatedSvgPainter::apply2DTransform(MkSvgCanvas &canvas, const SvgTransform &function)
{
    const QList<double> &v = function.values();
    switch (function.type()) {
    case SvgTransformType::translate:
        canvas.translate(argument(v, 0, 0), argument(v, 1, 0));
        break;
    case SvgTransformType::rotate: {
        const double angle = argument(v, 0, 0) * kDegrees;
        const double cx = argument(v, 1, 0);
        const double cy = argument(v, 2, 0);
        // Turning about a centre takes the shift there, the turn and the shift back; the last call
        // affects points first.
        if (cx != 0 || cy != 0) {
            canvas.translate(cx, cy);
            canvas.rotate(angle);
            canvas.translate(-cx, -cy);
        } else {
            canvas.rotate(angle);
        }
        break;
    }
    case SvgTransformType::scale: {
        const double sx = argument(v, 0, 1);
        // A single factor applies to both axes, so scale(2) doubles height as well as width.
        canvas.scale(sx, argument(v, 1, sx));
        break;
    }
    case SvgTransformType::skewX:
        canvas.transform(skewMatrix(0, 1, argument(v, 0, 0)));
        break;
    case SvgTransformType::skewY:
        canvas.transform(skewMatrix(1, 0, argument(v, 0, 0)));
        break;
    case SvgTransformType::matrix:
        // The span below reads six values, so a shorter list has to be skipped here.
        if (v.size() >= 6) {
            canvas.transform(Matrix4x4::from2dMatrix(std::span<const double>(v.constData(), 6)));
        }
        break;
    default:
        break;
    }
}

// Builds the matrix for one function, 2D or 3D. The defaults for omitted arguments mirror those of
// apply2DTransform, and a change to one of the 2D cases belongs in both methods.
Matrix4x4 AnimatedSvgPainter::createMatrix4x4(const SvgTransform &function)
{
    const QList<double> &v = function.values();
    switch (function.type()) {
    case SvgTransformType::translate:
        return Matrix4x4::translation(argument(v, 0, 0), argument(v, 1, 0), 0);
    case SvgTransformType::rotate: {
        const Matrix4x4 rotation = Matrix4x4::rotationZ(argument(v, 0, 0) * kDegrees);
        const double cx = argument(v, 1, 0);
        const double cy = argument(v, 2, 0);
        if (cx == 0 && cy == 0) {
            return rotation;
        }
        return Matrix4x4::translation(cx, cy, 0) * rotation * Matrix4x4::translation(-cx, -cy, 0);
    }
    case SvgTransformType::scale: {
        const double sx = argument(v, 0, 1);
        return Matrix4x4::scale(sx, argument(v, 1, sx), 1);
    }
    case SvgTransformType::skewX:
        return skewMatrix(0, 1, argument(v, 0, 0));
    case SvgTransformType::skewY:
        return skewMatrix(1, 0, argument(v, 0, 0));
    case SvgTransformType::matrix:
        return Matrix4x4::from2dMatrix(std::span<const double>(v.constData(), size_t(v.size())));
    case SvgTransformType::translate3d:
        return Matrix4x4::translation(argument(v, 0, 0), argument(v, 1, 0), argument(v, 2, 0));
    case SvgTransformType::translateZ:
        return Matrix4x4::translation(0, 0, argument(v, 0, 0));
    case SvgTransformType::scale3d:
        // Omitted factors are 1, which leaves their axis unscaled.
        return Matrix4x4::scale(argument(v, 0, 1), argument(v, 1, 1), argument(v, 2, 1));
    case SvgTransformType::scaleZ:
        return Matrix4x4::scale(1, 1, argument(v, 0, 1));
    case SvgTransformType::rotateX:
        return Matrix4x4::rotationX(argument(v, 0, 0) * kDegrees);
    case SvgTransformType::rotateY:
        return Matrix4x4::rotationY(argument(v, 0, 0) * kDegrees);
    case SvgTransformType::rotateZ:
        return Matrix4x4::rotationZ(argument(v, 0, 0) * kDegrees);
    case SvgTransformType::rotate3d:
        // An axis and an angle take four numbers; with fewer the function has no effect.
        if (v.size() < 4) {
            return Matrix4x4::identity();
        }
        return Matrix4x4::rotation3d(v.at(0), v.at(1), v.at(2), v.at(3) * kDegrees);
    case SvgTransformType::perspective:
        return Matrix4x4::perspective(argument(v, 0, 0));
    case SvgTransformType::matrix3d:
        return Matrix4x4::fromMatrix3d(std::span<const double>(v.constData(), size_t(v.size())));
    }
    return Matrix4x4::identity();
}

// Lists the types that apply2DTransform does not handle. rotateZ belongs here although it stays in
// the plane: without its entry a list holding it could take the 2D route, where it would be
// dropped.
bool AnimatedSvgPainter::is3DTransform(SvgTransformType type)
{
    switch (type) {
    case SvgTransformType::translate3d:
    case SvgTransformType::translateZ:
    case SvgTransformType::scale3d:
    case SvgTransformType::scaleZ:
    case SvgTransformType::rotateX:
    case SvgTransformType::rotateY:
    case SvgTransformType::rotateZ:
    case SvgTransformType::rotate3d:
    case SvgTransformType::perspective:
    case SvgTransformType::matrix3d:
        return true;
    default:
        return false;
    }
}

// No value means that the transform works about the user space origin. On a box at (0, 0) sized
// 200 by 100, "50% 25%" gives (100, 25).
std::optional<QPointF> AnimatedSvgPainter::parseTransformOrigin(SvgNode &node)
{
    const QString text = propertyText(node, "transform-origin");
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto [horizontal, vertical] = originTokens(text);
    const QRectF box = getTransformReferenceBox(node);
    return QPointF(parseOriginValue(horizontal, box.width(), box.left()),
                   parseOriginValue(vertical, box.height(), box.top()));
}

// Differs from transform-origin in its default: when unset, it is the centre of the reference box.
QPointF AnimatedSvgPainter::parsePerspectiveOrigin(SvgNode &node, const QRectF &referenceBox)
{
    const QString text = propertyText(node, "perspective-origin");
    if (text.isEmpty()) {
        return referenceBox.center();
    }
    const auto [horizontal, vertical] = originTokens(text);
    return QPointF(parseOriginValue(horizontal, referenceBox.width(), referenceBox.left()),
                   parseOriginValue(vertical, referenceBox.height(), referenceBox.top()));
}

// The word "center" fits both axes, so neither keyword test accepts it and it does not cause a
// swap in originTokens.
bool AnimatedSvgPainter::isHorizontalKeyword(const QString &token)
{
    return token.compare(QLatin1String("left"), Qt::CaseInsensitive) == 0
           || token.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0;
}

bool AnimatedSvgPainter::isVerticalKeyword(const QString &token)
{
    return token.compare(QLatin1String("top"), Qt::CaseInsensitive) == 0
           || token.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0;
}

// Converts a CSS length to pixels, with 0 for text that is not a number. Both em and rem count as
// 16 pixels whatever the font size, and vw and vh are hundredths of the reference passed in, so
// "10vw" with a reference of 300 gives 30.
double AnimatedSvgPainter::parseLengthToPixels(const QString &text, double reference)
{
    const QString word = mkTrim(text.toLower());
    const QStringView view(word);
    const auto before = [&view](qsizetype unitLength) {
        return plainNumber(view.chopped(unitLength)).value_or(0.0);
    };
    if (word.endsWith(QLatin1String("px"))) {
        return before(2);
    }
    // Must be tested before "em", which "rem" also ends with; otherwise "2rem" would leave "2r",
    // which is no number.
    if (word.endsWith(QLatin1String("rem"))) {
        return before(3) * 16;
    }
    if (word.endsWith(QLatin1String("em"))) {
        return before(2) * 16;
    }
    if (word.endsWith(u'%')) {
        return before(1) / 100 * reference;
    }
    if (word.endsWith(QLatin1String("vw")) || word.endsWith(QLatin1String("vh"))) {
        return before(2) * reference / 100;
    }
    return plainNumber(view).value_or(0.0);
}

// Reads an angle with its unit, or a bare number as degrees. It returns no value for other text,
// which lets resolveOffsetRotateRadians ignore words it does not know.
std::optional<double> AnimatedSvgPainter::parseAngleToRadians(const QString &text)
{
    const QString word = mkTrim(text).toLower();
    if (word.isEmpty()) {
        return std::nullopt;
    }
    const QStringView view(word);
    const auto scaled = [&view](qsizetype unitLength, double factor) -> std::optional<double> {
        const std::optional<double> number = plainNumber(view.chopped(unitLength));
        return number ? std::optional<double>(*number * factor) : std::nullopt;
    };
    if (word.endsWith(QLatin1String("deg"))) {
        return scaled(3, kDegrees);
    }
    // Before "rad", which "grad" also ends with.
    if (word.endsWith(QLatin1String("grad"))) {
        // A full turn has 400 gradians, so "100grad" gives half of pi.
        return scaled(4, kSvgPi / 200);
    }
    if (word.endsWith(QLatin1String("rad"))) {
        return scaled(3, 1);
    }
    if (word.endsWith(QLatin1String("turn"))) {
        return scaled(4, 2 * kSvgPi);
    }
    // A unit length of 0 cuts nothing off, so the whole word is read as a number.
    return scaled(0, kDegrees);
}

// Chooses the box that origins and their percentages refer to. The three named boxes all mean the
// element's own bounds. With another value, or none, it is the nearest viewBox, and the element's
// bounds serve when there is no viewBox.
QRectF AnimatedSvgPainter::getTransformReferenceBox(SvgNode &node)
{
    const QString box = propertyText(node, "transform-box").toLower();
    if (box == u"fill-box" || box == u"content-box" || box == u"border-box") {
        return getNodeBounds(node);
    }
    return getNearestViewBox(node).value_or(getNodeBounds(node));
}

// The search starts at the node itself, and a viewBox that cannot be read is passed over in favour
// of one further up.
std::optional<QRectF> AnimatedSvgPainter::getNearestViewBox(const SvgNode &node)
{
    for (const SvgNode *current = &node; current; current = current->parent()) {
        if (std::optional<QRectF> viewBox = getViewBox(*current)) {
            return viewBox;
        }
    }
    return std::nullopt;
}

std::optional<QRectF> AnimatedSvgPainter::getViewBox(const SvgNode &node)
{
    const QString text = mkTrim(getString(node, QStringLiteral("viewBox")).value_or(QString()));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList items = text.split(separators, Qt::SkipEmptyParts);
    // Four numbers are needed and further ones are ignored. An item that is not a number counts as
    // 0, and the size is not checked here.
    if (items.size() < 4) {
        return std::nullopt;
    }
    const auto item = [&items](int index) { return svgReadDecimal(items.at(index)).value_or(0.0); };
    // The second point is the far corner, so "10 20 200 100" runs from (10, 20) to (210, 120).
    return QRectF(QPointF(item(0), item(1)), QPointF(item(0) + item(2), item(1) + item(3)));
}

// Takes the bounds from the geometry attributes alone, without stroke width or transform, and an
// absent attribute counts as 0. Tags not named here, path and polygon among them, use their own
// viewBox if they have one and otherwise an empty rectangle at the origin.
QRectF AnimatedSvgPainter::getNodeBounds(const SvgNode &node)
{
    const auto number = [&node](const char *name) {
        return getNumber(node, QString::fromLatin1(name)).value_or(0.0);
    };
    const QString tag = node.tag().toLower();
    if (tag == u"rect" || tag == u"image") {
        return QRectF(QPointF(number("x"), number("y")),
                      QPointF(number("x") + number("width"), number("y") + number("height")));
    }
    if (tag == u"circle") {
        const double r = number("r");
        return QRectF(number("cx") - r, number("cy") - r, 2 * r, 2 * r);
    }
    if (tag == u"ellipse") {
        const double rx = number("rx");
        const double ry = number("ry");
        return QRectF(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
    }
    if (tag == u"line") {
        const double x1 = number("x1");
        const double y1 = number("y1");
        const double x2 = number("x2");
        const double y2 = number("y2");
        // Sorting the coordinates keeps the size from going negative when a line runs to the left
        // or upwards.
        return QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)),
                      QPointF(std::max(x1, x2), std::max(y1, y2)));
    }
    return getViewBox(node).value_or(QRectF());
}

// Does not judge the number it reads; applyTransform drops distances that are not positive.
std::optional<double> AnimatedSvgPainter::getPerspective(SvgNode &node)
{
    const QString text = propertyText(node, "perspective").toLower();
    if (text.isEmpty() || text == u"none") {
        return std::nullopt;
    }
    return readNumberText(text);
}

Transform3DStyle AnimatedSvgPainter::getTransformStyle(SvgNode &node)
{
    return transform3DStyleFromCss(propertyText(node, "transform-style"));
}

BackfaceVisibility AnimatedSvgPainter::getBackfaceVisibility(SvgNode &node)
{
    return backfaceVisibilityFromCss(propertyText(node, "backface-visibility"));
}
