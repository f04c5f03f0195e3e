/*
 * Decides whether a pointer lies on SVG text by laying the characters out as rectangles or paths
 * and testing the point against them. A query climbs to the enclosing text element, fetches the
 * runs built for that whole element from a cache, and looks only at those made by the queried
 * element or its descendants. Building walks the tree in document order with one cursor that
 * carries pen position and character index from element to element, so a run depends on the text
 * before it. Runs are stored unrotated, with a rotation and an origin, and queries turn the point
 * back instead.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Left and top inclusive, right and bottom exclusive, as every other shape.
bool textRunRectContains(const QRectF &rect, QPointF point)
{
    // The exclusive far edges give a point on the border of two touching characters to one of them
    // only: rectangles from 0 to 10 and from 10 to 20 leave x = 10 to the second.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
           && point.y() < rect.bottom();
}

// Measures the distance to the four edges, so a point deep inside the rectangle is no hit, while
// one within the tolerance on either side of an edge is.
bool textRunNearRectOutline(const QRectF &rect, QPointF point, double tolerance)
{
    const QPointF corners[] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    for (int index = 0; index < 4; ++index) {
        // The modulo joins the last corner to the first and closes the outline: index 3 pairs
        // bottom left with top left.
        if (AnimatedSvgPictureState::distanceToSegment(point, corners[index], corners[(index + 1) % 4])
            <= tolerance) {
            return true;
        }
    }
    return false;
}

// An index past the list gives no value instead of 0, which lets callers tell a character without
// a position from one placed at 0.
std::optional<double> textRunValueAt(const QList<double> &values, qsizetype index)
{
    return index >= 0 && index < values.size() ? std::optional<double>(values.at(index)) : std::nullopt;
}

// The rotate value for the character, counted from the list's own start and held at its ends.
double textRunRotationAt(const QList<double> &rotate, qsizetype index, qsizetype rotateStartIndex)
{
    // Has to come first, since the clamp below needs an upper bound of at least 0.
    if (rotate.isEmpty()) {
        return 0;
    }
    // With the values 10 and 20 and a start index of 3, character 3 gets 10, character 4 gets 20
    // and character 7 still gets 20.
    return rotate.at(std::clamp<qsizetype>(index - rotateStartIndex, 0, rotate.size() - 1));
}

// Word spacing is added after these clusters only. The no-break space counts like the plain one;
// tabs and other blanks do not.
bool textRunIsSpace(const QString &cluster)
{
    return cluster == u" " || cluster == QStringView(u"\u00A0");
}

// Whether the run was made by the element or one of its descendants.
bool textRunBelongsTo(const SvgNode *runNode, const SvgNode &element)
{
    // Compares node addresses, beginning with the run's own node, so text directly in the element
    // counts as well as text in nested children.
    for (const SvgNode *current = runNode; current; current = current->parent()) {
        if (current == &element) {
            return true;
        }
    }
    return false;
}

// The painter's reading of a position list, whose source text keeps what the parsed value drops
// (x="10 20" parses as 10), so hits fall where the characters are drawn.
QList<double> textPositionList(const SvgNode &element, const char *name)
{
    return AnimatedSvgPainter::getNumberList(element, QString::fromLatin1(name));
}

} // namespace

// Turns the point by the negative angle about the centre, which has the same effect as turning the
// shape forward but keeps its rectangle upright for plain comparisons. For 90 degrees about (0,
// 0), the point (0, 10) comes back to (10, 0).
QPointF AnimatedSvgPictureState::inverseRotatePoint(QPointF point, QPointF centre, double degrees)
{
    const double angle = -degrees * std::numbers::pi / 180.0;
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    return {centre.x() + dx * std::cos(angle) - dy * std::sin(angle),
            centre.y() + dx * std::sin(angle) + dy * std::cos(angle)};
}

// Begins with the element itself, so a text element is its own root. Null means that the element
// lies outside any text, and the queries then answer false.
SvgNode *AnimatedSvgPictureState::findTextLayoutRoot(SvgNode &element)
{
    for (SvgNode *current = &element; current; current = current->parent()) {
        if (current->tag() == u"text") {
            return current;
        }
    }
    return nullptr;
}

// Settles each of the five lists separately. A non-empty list on the element replaces the
// inherited one as a whole and is not merged with it: an inherited x of 10 20 and an own x of 5
// leave the single value 5.
TextPositionLists AnimatedSvgPictureState::effectivePositionLists(const SvgNode &element,
                                                                  const TextPositionLists &inherited)
{
    const auto own = [&](const char *name, const QList<double> &fallback) {
        QList<double> values = textPositionList(element, name);
        return values.isEmpty() ? fallback : values;
    };
    return {own("x", inherited.x), own("y", inherited.y), own("dx", inherited.dx), own("dy", inherited.dy),
            own("rotate", inherited.rotate)};
}

// Answers with the first run that accepts the point as bounding box, fill or stroke. The
// permissions come from the queried element but the runs from the whole text, because where a
// tspan starts depends on the characters before it.
bool AnimatedSvgPictureState::textRunsContainPoint(SvgNode &element, QPointF point, const QString &mode,
                                                   bool hidden)
{
    SvgNode *root = findTextLayoutRoot(element);
    if (!root) {
        return false;
    }
    const bool boundingBox = pointerEventsAllowsBoundingBox(mode, hidden);
    const bool fill = pointerEventsAllowsFill(element, mode, hidden);
    const bool stroke = pointerEventsAllowsStroke(element, mode, hidden);
    // Leaving here spares the layout work for a mode such as none.
    if (!boundingBox && !fill && !stroke) {
        return false;
    }
    const QList<TextHitRun> &runs = cachedTextHitRuns(*root);
    for (const TextHitRun &run : runs) {
        if (!textRunBelongsTo(run.node, element)) {
            continue;
        }
        // The run's shape is kept as if unrotated, so the point is brought into the same frame
        // before it is compared.
        const QPointF local = run.rotation != 0 ? inverseRotatePoint(point, run.origin, run.rotation) : point;
        // A path run counts here with its whole bounds, so points well off the curve can hit,
        // unlike in the fill test below.
        if (boundingBox
            && ((run.rect && textRunRectContains(*run.rect, local))
                || (run.path && textRunRectContains(run.path->boundingRect(), local)))) {
            return true;
        }
        // A run with a path is treated as a band along that path, with the run's own tolerance as
        // its reach.
        const bool contains = (run.rect && textRunRectContains(*run.rect, local))
                              || (run.path && pathStrokeContains(*run.path, local, run.strokeTolerance));
        if (fill && contains) {
            return true;
        }
        // Takes the original point, not local: the callee undoes the rotation itself, and a point
        // already turned would be turned twice.
        if (stroke && textRunStrokeContainsPoint(run, point, element)) {
            return true;
        }
    }
    return false;
}

bool AnimatedSvgPictureState::textRunStrokeContainsPoint(const TextHitRun &run, QPointF point, SvgNode &element)
{
    const QPointF local = run.rotation != 0 ? inverseRotatePoint(point, run.origin, run.rotation) : point;
    if (run.rect) {
        return textRunNearRectOutline(*run.rect, local, strokeTolerance(element));
    }
    if (run.path) {
        // The wider reach wins, so a thin stroke does not shrink the band that the fill test uses:
        // 1 against a run tolerance of 8 gives 8.
        return pathStrokeContains(*run.path, local, std::max(strokeTolerance(element), run.strokeTolerance));
    }
    return false;
}

// Follows textRunsContainPoint on the finer runs, without a bounding-box step. The bounding-box
// mode still gets through, since it allows both fill and stroke.
bool AnimatedSvgPictureState::glyphPrecisionTextContainsPoint(SvgNode &element, QPointF point,
                                                              const QString &mode, bool hidden)
{
    SvgNode *root = findTextLayoutRoot(element);
    if (!root) {
        return false;
    }
    const bool fill = pointerEventsAllowsFill(element, mode, hidden);
    const bool stroke = pointerEventsAllowsStroke(element, mode, hidden);
    if (!fill && !stroke) {
        return false;
    }
    const QList<GlyphHitRun> &runs = cachedGlyphHitRuns(*root);
    const double tolerance = strokeTolerance(element);
    for (const GlyphHitRun &run : runs) {
        if (!textRunBelongsTo(run.node, element)) {
            continue;
        }
        const QPointF local = run.rotation != 0 ? inverseRotatePoint(point, run.origin, run.rotation) : point;
        // Each path here holds a single rectangle, so its bounds give that rectangle back.
        const QRectF rect = run.path.boundingRect();
        if (fill && textRunRectContains(rect, local)) {
            return true;
        }
        if (stroke && textRunNearRectOutline(rect, local, tolerance)) {
            return true;
        }
    }
    return false;
}

// Hashes the addresses of the node and all its ancestors, so the same element under another chain
// of parents gets an entry of its own. Attribute values play no part in the key.
size_t AnimatedSvgPictureState::textLayoutKey(const SvgNode &node)
{
    size_t key = 0;
    for (const SvgNode *current = &node; current; current = current->parent()) {
        key = qHashMulti(key, current);
    }
    return key;
}

// Builds the runs on the first request and hands out a reference into the cache, which must not be
// held across a change to that cache. An entry is returned as it was built; nothing here compares
// it with the present text or positions.
const QList<TextHitRun> &AnimatedSvgPictureState::cachedTextHitRuns(SvgNode &text)
{
    const size_t key = textLayoutKey(text);
    auto found = m_textLayouts.runs.find(key);
    if (found == m_textLayouts.runs.end()) {
        found = m_textLayouts.runs.insert(key, buildTextHitRuns(text));
    }
    return *found;
}

// Keeps its own table under the same key as cachedTextHitRuns, so both layouts of one text can
// exist side by side.
const QList<GlyphHitRun> &AnimatedSvgPictureState::cachedGlyphHitRuns(SvgNode &text)
{
    const size_t key = textLayoutKey(text);
    auto found = m_textLayouts.glyphRuns.find(key);
    if (found == m_textLayouts.glyphRuns.end()) {
        found = m_textLayouts.glyphRuns.insert(key, buildGlyphPrecisionHitRuns(text));
    }
    return *found;
}

// Starts the walk at the first x and y of the text, or at 0 where a list is empty, with the
// character index at 0. Any other tag yields no runs.
QList<TextHitRun> AnimatedSvgPictureState::buildTextHitRuns(SvgNode &text)
{
    QList<TextHitRun> runs;
    if (text.tag() != u"text") {
        return runs;
    }
    const TextPositionLists lists = effectivePositionLists(text, {});
    HitTextCursor cursor{lists.x.value(0, 0), lists.y.value(0, 0), 0};
    appendTextNodeHitRuns(text, cursor, runs, lists, resolveWritingMode(text));
    return runs;
}

// Places the element's own text first and its children after it, recursing into tspans. The cursor
// is shared by reference, so each child goes on where the text before it ended, and the writing
// mode given for the root holds for the whole tree.
void AnimatedSvgPictureState::appendTextNodeHitRuns(SvgNode &element, HitTextCursor &cursor,
                                                    QList<TextHitRun> &runs, const TextPositionLists &inherited,
                                                    WritingMode writingMode, qsizetype parentRotateStartIndex,
                                                    bool forceCharacterPrecise)
{
    const TextPositionLists lists = effectivePositionLists(element, inherited);
    // An own rotate list counts from the element's first character; an inherited one goes on
    // counting from where the ancestor's list began.
    const qsizetype rotateStartIndex =
        textPositionList(element, "rotate").isEmpty() ? parentRotateStartIndex : cursor.index;
    // Reads the element's own list and not the merged one, as an inherited x would throw the pen
    // of a nested tspan back to the ancestor's start.
    if (const QList<double> ownX = textPositionList(element, "x"); !ownX.isEmpty()) {
        cursor.x = ownX.constFirst();
    }
    if (const QList<double> ownY = textPositionList(element, "y"); !ownY.isEmpty()) {
        cursor.y = ownY.constFirst();
    }
    const std::optional<QString> own = extractTextContent(element);
    // The shift of the element's first character; an element without text of its own leaves it
    // to the child that holds that character, so it is not taken twice.
    if (own) {
        cursor.x += textRunValueAt(lists.dx, cursor.index).value_or(0);
        cursor.y += textRunValueAt(lists.dy, cursor.index).value_or(0);
        const QString normalized = normalizeHitTestTextToNFC(*own);
        // A grapheme cluster keeps a base letter and its combining marks together, so they share
        // one rectangle in the per-character layout.
        const QStringList clusters = segmentTextIntoGraphemeClusters(normalized);
        if (forceCharacterPrecise || shouldUsePerCharacterHitTesting(clusters.size(), lists)) {
            appendPerCharacterHitRunsWithGraphemes(cursor, lists, clusters, element, rotateStartIndex, runs,
                                                   writingMode);
        } else {
            appendSingleTextRunHit(cursor, element, lists.rotate, rotateStartIndex, runs, *own, writingMode);
        }
    }
    for (const std::shared_ptr<SvgNode> &child : element.children()) {
        if (child->tag() == u"tspan") {
            appendTextNodeHitRuns(*child, cursor, runs, lists, writingMode, rotateStartIndex, forceCharacterPrecise);
        } else if (child->tag() == u"textPath") {
            // The returned length moves the pen on, so later siblings start behind the text path.
            cursor.x += appendTextPathHitRuns(*child, runs);
        }
    }
}

bool AnimatedSvgPictureState::shouldUsePerCharacterHitTesting(qsizetype clusterCount,
                                                              const TextPositionLists &lists)
{
    // A single x, y, dx or dy affects only the start, which the cursor has already taken in. A
    // second entry can move a later character by itself, and one rectangle no longer fits.
    if (lists.x.size() >= 2 || lists.y.size() >= 2 || lists.dx.size() >= 2 || lists.dy.size() >= 2) {
        return true;
    }
    return lists.rotate.size() >= 2 && lists.rotate.size() <= clusterCount;
}

// Makes one run per cluster. Sizes are measured up front because middle and end anchoring need the
// total advance before the first cluster can be placed.
void AnimatedSvgPictureState::appendPerCharacterHitRunsWithGraphemes(
    HitTextCursor &cursor, const TextPositionLists &lists, const QStringList &clusters, SvgNode &element,
    qsizetype rotateStartIndex, QList<TextHitRun> &runs, WritingMode writingMode)
{
    const TextAnchor anchor = resolveTextAnchor(element);
    const double letterSpacing = getInheritedNumber(element, QStringLiteral("letter-spacing")).value_or(0);
    const double wordSpacing = getInheritedNumber(element, QStringLiteral("word-spacing")).value_or(0);
    const bool vertical = writingMode != WritingMode::horizontalTb;
    const auto gapAfter = [&](qsizetype index) {
        // No gap follows the last cluster, so the anchored total ends at that cluster's edge.
        if (index + 1 >= clusters.size()) {
            return 0.0;
        }
        return textRunIsSpace(clusters.at(index)) ? letterSpacing + wordSpacing : letterSpacing;
    };
    QList<TextMeasure> measures;
    measures.reserve(clusters.size());
    for (const QString &cluster : clusters) {
        measures.append(measureText(cluster, element));
    }
    double shift = 0;
    if (anchor != TextAnchor::start) {
        double total = 0;
        for (qsizetype index = 0; index < clusters.size(); ++index) {
            total += (vertical ? measures.at(index).height : measures.at(index).width) + gapAfter(index);
        }
        // A total of 100 gives -100 for the end anchor and -50 for the middle one.
        shift = anchor == TextAnchor::end ? -total : -total / 2;
    }
    double x = vertical ? cursor.x : cursor.x + shift;
    double y = vertical ? cursor.y + shift : cursor.y;
    const qsizetype first = cursor.index;
    for (qsizetype at = 0; at < clusters.size(); ++at) {
        const qsizetype index = first + at;
        const std::optional<double> ownX = textRunValueAt(lists.x, index);
        const std::optional<double> ownY = textRunValueAt(lists.y, index);
        if (ownX) {
            x = *ownX + (vertical ? 0 : shift);
        }
        if (ownY) {
            y = *ownY + (vertical ? shift : 0);
        }
        // The first character's shift moved the cursor already, unless a position replaced it.
        if (index != first || ownX) {
            // With an x list of 10 20 and a dx of 3, the caller left the cursor at 13, the list
            // then set x back to 10, and this step brings it to 13 again.
            x += textRunValueAt(lists.dx, index).value_or(0);
        }
        if (index != first || ownY) {
            y += textRunValueAt(lists.dy, index).value_or(0);
        }
        const double rotation = textRunRotationAt(lists.rotate, index, rotateStartIndex) + (vertical ? 90 : 0);
        const TextMeasure &measure = measures.at(at);
        TextHitRun run;
        run.node = &element;
        if (vertical) {
            run.rect = QRectF(QPointF(x - measure.height / 2, y), QPointF(x + measure.height / 2, y + measure.width));
        } else {
            // y is the baseline, while the rectangle needs its top edge.
            const double top = resolveTextTopFromBaseline(measure, element, y);
            run.rect = QRectF(x, top, measure.width, measure.height);
        }
        run.rotation = rotation;
        // The pen position is the pivot, so each character turns about its own start and not about
        // the start of the text.
        run.origin = QPointF(x, y);
        runs.append(run);
        const double advance = (vertical ? measure.height : measure.width) + gapAfter(at);
        (vertical ? y : x) += advance;
    }
    if (vertical) {
        cursor.y = y - shift;
    } else {
        // Takes the anchor shift out again, so that the cursor holds the plain pen position and
        // the next element can apply the shift of its own anchor.
        cursor.x = x - shift;
    }
    cursor.index += clusters.size();
}

// Covers the whole text with one rectangle, after fitting the measured width to a text length if
// the element has one.
void AnimatedSvgPictureState::appendSingleTextRunHit(HitTextCursor &cursor, SvgNode &element,
                                                     const QList<double> &rotate, qsizetype rotateStartIndex,
                                                     QList<TextHitRun> &runs, const QString &text,
                                                     WritingMode writingMode)
{
    TextMeasure measure = measureText(text, element);
    const qsizetype codePoints = text.toUcs4().size();
    if (const std::optional<double> length = resolveTextLength(element); length && measure.width > 0) {
        // A single code point has no gap to widen, and the division below would be by zero, so it
        // is stretched as a whole.
        if (resolveTextLengthAdjust(element) == TextLengthAdjust::spacingAndGlyphs || codePoints < 2) {
            measure = measure.copyWith(*length);
        } else {
            // Spreads the difference over the gaps: 5 code points measuring 80 with a length of
            // 100 get (100 - 80) / 4 = 5 each.
            measure = measureText(text, element, (*length - measure.width) / double(codePoints - 1));
        }
    }
    const TextAnchor anchor = resolveTextAnchor(element);
    // Positive here because it is subtracted from the cursor: with a width of 80 and the cursor at
    // 100, a middle anchor starts the rectangle at 60.
    const double anchorShift =
        anchor == TextAnchor::end ? measure.width : anchor == TextAnchor::middle ? measure.width / 2 : 0;
    const bool vertical = writingMode != WritingMode::horizontalTb;
    TextHitRun run;
    run.node = &element;
    const double x0 = vertical ? cursor.x - measure.height / 2 : cursor.x - anchorShift;
    if (vertical) {
        const double y0 = cursor.y - anchorShift;
        run.rect = QRectF(x0, y0, measure.height, measure.width);
    } else {
        const double top = resolveTextTopFromBaseline(measure, element, cursor.y);
        run.rect = QRectF(x0, top, measure.width, measure.height);
    }
    run.rotation = textRunRotationAt(rotate, cursor.index, rotateStartIndex) + (vertical ? 90 : 0);
    run.origin = QPointF(x0, cursor.y);
    runs.append(run);
    (vertical ? cursor.y : cursor.x) += measure.width;
    cursor.index += codePoints;
}

QList<GlyphHitRun> AnimatedSvgPictureState::buildGlyphPrecisionHitRuns(SvgNode &text)
{
    QList<GlyphHitRun> runs;
    if (text.tag() != u"text") {
        return runs;
    }
    const TextPositionLists lists = effectivePositionLists(text, {});
    HitTextCursor cursor{lists.x.value(0, 0), lists.y.value(0, 0), 0};
    appendGlyphPrecisionRuns(text, cursor, runs, lists);
    return runs;
}

// Walks the tree with the cursor rules of appendTextNodeHitRuns, but gives each piece from
// splitHitTestCodePoints a run of its own, whatever the position lists hold.
void AnimatedSvgPictureState::appendGlyphPrecisionRuns(SvgNode &element, HitTextCursor &cursor,
                                                       QList<GlyphHitRun> &runs, const TextPositionLists &inherited,
                                                       qsizetype rotateListStartIndex)
{
    const TextPositionLists lists = effectivePositionLists(element, inherited);
    const qsizetype rotateStartIndex =
        textPositionList(element, "rotate").isEmpty() ? rotateListStartIndex : cursor.index;
    if (const QList<double> ownX = textPositionList(element, "x"); !ownX.isEmpty()) {
        cursor.x = ownX.constFirst();
    }
    if (const QList<double> ownY = textPositionList(element, "y"); !ownY.isEmpty()) {
        cursor.y = ownY.constFirst();
    }
    if (const std::optional<QString> own = extractTextContent(element)) {
        const QStringList points = splitHitTestCodePoints(*own);
        const double letterSpacing = getInheritedNumber(element, QStringLiteral("letter-spacing")).value_or(0);
        QList<TextMeasure> measures;
        measures.reserve(points.size());
        for (const QString &point : points) {
            measures.append(measureText(point, element));
        }
        double shift = 0;
        if (const TextAnchor anchor = resolveTextAnchor(element); anchor != TextAnchor::start) {
            double total = 0;
            for (const TextMeasure &measure : std::as_const(measures)) {
                total += measure.width;
            }
            // Gaps lie between characters only; the max keeps empty text from counting minus one
            // gap.
            total += letterSpacing * double(std::max<qsizetype>(0, points.size() - 1));
            shift = anchor == TextAnchor::end ? -total : -total / 2;
        }
        double x = cursor.x + shift;
        double y = cursor.y;
        for (qsizetype at = 0; at < points.size(); ++at) {
            // cursor.index stays fixed during the loop and is moved once after it, so adding the
            // loop position counts each character once.
            const qsizetype index = cursor.index + at;
            if (const std::optional<double> ownX = textRunValueAt(lists.x, index)) {
                x = *ownX + shift;
            }
            if (const std::optional<double> ownY = textRunValueAt(lists.y, index)) {
                y = *ownY;
            }
            // Applies to the first character too, since nothing has moved the cursor by dx or dy
            // before, unlike in appendTextNodeHitRuns.
            x += textRunValueAt(lists.dx, index).value_or(0);
            y += textRunValueAt(lists.dy, index).value_or(0);
            const TextMeasure &measure = measures.at(at);
            GlyphHitRun run;
            run.node = &element;
            run.path.addRect(QRectF(x, resolveTextTopFromBaseline(measure, element, y), measure.width, measure.height));
            run.rotation = textRunRotationAt(lists.rotate, index, rotateStartIndex);
            run.origin = QPointF(x, y);
            runs.append(run);
            x += measure.width + letterSpacing;
        }
        cursor.x = x - shift;
        cursor.index += points.size();
    }
    for (const std::shared_ptr<SvgNode> &child : element.children()) {
        if (child->tag() == u"tspan") {
            // Hands down the merged lists and the resolved start index, so a tspan without a
            // rotate list continues its ancestor's count.
            appendGlyphPrecisionRuns(*child, cursor, runs, lists, rotateStartIndex);
        }
    }
}
