/*
 * Walks a text element and its tspan, tref, textPath and bdo children, and places each run of
 * characters at a pen that moves along. The pen lives in a TextCursor passed by reference, while
 * position lists, style and length distribution go down the tree in a TextNodeInput. When a text
 * has such children it is walked twice: first on a null canvas to measure its anchored chunks,
 * then on the real one, where a run is shifted by the width of its whole chunk. Both walks must
 * start their chunks in the same order, because a chunk is found again by its index alone. White
 * space is normalized per element, with the cursor remembering whether the last run ended in a
 * space.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// The attribute under which a node holds its own characters.
const QString &textKey()
{
    static const QString key = QStringLiteral("__text");
    return key;
}

// Decides two things through hasTextChild: whether a text needs the measuring walk, and whether
// the white space at the end of an element's own text is kept.
bool isTextChildTag(const QString &tag)
{
    return tag == u"tspan" || tag == u"tref" || tag == u"textPath" || tag == u"bdo";
}

bool hasTextChild(const SvgNode &node)
{
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        if (isTextChildTag(child->tag())) {
            return true;
        }
    }
    return false;
}

// XML's white space: a no-break space is text.
bool isXmlSpace(QChar character)
{
    return character == u' ' || character == u'\t' || character == u'\n' || character == u'\r';
}

// Each break character becomes one space, so the text keeps its length.
QString replaceBreaks(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// Every run of the given white space as one space.
QString collapse(const QString &text, bool (*isSpace)(QChar))
{
    // "a", space, newline, space, "b" comes out as "a b". A run at either end also leaves one
    // space, which trimSpaces can take off.
    QString result;
    result.reserve(text.size());
    bool inSpace = false;
    for (const QChar character : text) {
        if (isSpace(character)) {
            if (!inSpace) {
                result.append(u' ');
            }
            inSpace = true;
        } else {
            result.append(character);
            inSpace = false;
        }
    }
    return result;
}

// Looks for the plain space alone, so other white space must have been collapsed into spaces
// before. A text of nothing but spaces trims to an empty string, because the two ends cannot pass
// each other.
QString trimSpaces(const QString &text, bool start, bool end)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (start && first < last && text.at(first) == u' ') {
        ++first;
    }
    while (end && last > first && text.at(last - 1) == u' ') {
        --last;
    }
    return text.sliced(first, last - first);
}

// Lets callers test for text once: a run that was trimmed away looks the same as one that was
// never there.
std::optional<QString> nonEmpty(QString text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}

// Either attribute is enough by itself. pre-line is not among the values, since it still collapses
// spaces.
bool preservesSpaces(SvgNode &node)
{
    const QString xmlSpace = AnimatedSvgPainter::getInheritedString(node, QStringLiteral("xml:space"))
                                 .value_or(QString())
                                 .toLower();
    const QString whiteSpace =
        AnimatedSvgPainter::getInheritedString(node, QStringLiteral("white-space"))
            .value_or(QString())
            .toLower();
    return xmlSpace == u"preserve" || whiteSpace == u"pre" || whiteSpace == u"pre-wrap"
           || whiteSpace == u"break-spaces";
}

// The element's own and effective position lists, after moving the pen as its x, y, dx and dy
// say.
struct PositionedElement
{
    QList<double> x;
    QList<double> y;
    QList<double> dx;
    QList<double> dy;
    QList<double> rotate;
    // Character index at which the rotate list in force begins; an inherited list keeps the start
    // of the element that declared it.
    int rotateStart = 0;
    // True when the element has an x or y of its own, which starts a new anchored chunk.
    bool isAbsolute = false;
    // Set when the first shift has already moved the pen, so that the run's placement can leave it
    // out and not shift twice.
    bool leadingDxApplied = false;
    bool leadingDyApplied = false;

    // The lists the element's own run is placed with.
    AnimatedSvgPainter::TextRunPlacement placement(bool absolute,
                                                   const ResolvedTextStyle *parentStyle,
                                                   const TextLengthDistribution &distribution) const
    {
        // The caller passes absolute separately because the root text counts as absolute even
        // without an x or y. The parent style is kept as a pointer and has to outlive the
        // placement.
        AnimatedSvgPainter::TextRunPlacement run;
        run.x = x;
        run.y = y;
        run.dx = dx;
        run.dy = dy;
        run.rotate = rotate;
        run.rotateStartIndex = rotateStart;
        run.isAbsolute = absolute;
        run.leadingDxApplied = leadingDxApplied;
        run.leadingDyApplied = leadingDyApplied;
        run.parentStyle = parentStyle;
        run.distribution = distribution;
        return run;
    }
};

// Moves the shared pen as well as collecting the lists, so it must run exactly once per element in
// each walk, before the element's run and its children are placed.
PositionedElement enterPositionedElement(const SvgNode &node, TextCursor &cursor,
                                         const AnimatedSvgPainter::TextNodeInput &input)
{
    const auto own = [&node](const char *name) {
        return AnimatedSvgPainter::getNumberList(node, QLatin1String(name));
    };
    const QList<double> ownX = own("x");
    const QList<double> ownY = own("y");
    const QList<double> ownDx = own("dx");
    const QList<double> ownDy = own("dy");
    const QList<double> ownRotate = own("rotate");
    PositionedElement element;
    // An own list replaces the inherited one as a whole: under a parent with x="10 20 30", a child
    // with x="5" has just the 5.
    element.x = ownX.isEmpty() ? input.parentXList : ownX;
    element.y = ownY.isEmpty() ? input.parentYList : ownY;
    element.dx = ownDx.isEmpty() ? input.parentDxList : ownDx;
    element.dy = ownDy.isEmpty() ? input.parentDyList : ownDy;
    element.rotate = ownRotate.isEmpty() ? input.parentRotateList : ownRotate;
    element.rotateStart = ownRotate.isEmpty() ? input.parentRotateStartIndex : cursor.charIndex;
    element.isAbsolute = !ownX.isEmpty() || !ownY.isEmpty();
    // An absolute position restarts the count of characters in the chunk; the root is left out
    // because its cursor is new.
    if (element.isAbsolute && !input.isRootText) {
        cursor.chunkCharCount = 0;
    }
    if (!ownX.isEmpty()) {
        cursor.x = ownX.first();
    }
    if (!ownY.isEmpty()) {
        cursor.y = ownY.first();
    }
    // Only the element's own shifts: an inherited one was applied where its list began, and a
    // run drawn whole does not move the character index past it.
    if (cursor.charIndex < ownDx.size()) {
        // At character index 0, dx="4 2" moves the pen by 4, and the flag records that this entry
        // is used up.
        cursor.x += ownDx.at(cursor.charIndex);
        element.leadingDxApplied = true;
    }
    if (cursor.charIndex < ownDy.size()) {
        cursor.y += ownDy.at(cursor.charIndex);
        element.leadingDyApplied = true;
    }
    return element;
}

// Hands down the effective lists, so a grandchild still sees what the text element declared. The
// style is passed by address: the caller's object must stay alive until the child is painted, and
// a temporary would dangle.
AnimatedSvgPainter::TextNodeInput childInput(const PositionedElement &element,
                                             const ResolvedTextStyle &style,
                                             const TextLengthDistribution &distribution)
{
    AnimatedSvgPainter::TextNodeInput input;
    input.inheritedDistribution = distribution;
    input.parentDxList = element.dx;
    input.parentDyList = element.dy;
    input.parentRotateList = element.rotate;
    input.parentRotateStartIndex = element.rotateStart;
    input.parentStyle = &style;
    input.parentXList = element.x;
    input.parentYList = element.y;
    return input;
}

} // namespace

// Sets up the pen and the chunk record for one text element, measures if needed, then paints.
// Blend mode and filters travel along unchanged to the runs.
void AnimatedSvgPainter::paintText(MkSvgCanvas &canvas, SvgNode &node,
                                   std::optional<SvgBlendMode> blendMode,
                                   const SvgColorFilter *colorFilter,
                                   const SvgImageFilter *imageFilter)
{
    TextCursor cursor;
    cursor.x = getNumber(node, QStringLiteral("x")).value_or(0);
    cursor.y = getNumber(node, QStringLiteral("y")).value_or(0);
    TextNodeInput input;
    input.isRootText = true;
    const SvgTextDrawModes modes{blendMode, colorFilter, imageFilter};
    TextChunkWalk chunks;
    TextChunkWalk *const outerChunks = m_textChunks;
    m_textChunks = &chunks;
    // The record is a local variable, so the member must be put back on every way out; restoring
    // the outer pointer also keeps an enclosing text's walk intact.
    const auto leave = qScopeGuard([this, outerChunks] {
        m_textChunks = outerChunks;
    });
    // A text without child elements is one run, which anchors itself.
    if (hasTextChild(node)) {
        MkNullSvgCanvas measure;
        // The measuring walk gets a copy of the pen; otherwise painting would begin where
        // measuring ended.
        TextCursor measured = cursor;
        paintTextNode(measure, node, measured, modes, input);
    }
    chunks.measuring = false;
    // beginTextChunk advances the index before it is used, so -1 makes the first chunk number 0
    // again.
    chunks.current = -1;
    paintTextNode(canvas, node, cursor, modes, input);
}

// While measuring, the index and the list grow together; while painting only the index moves,
// stepping through the chunks already measured.
void AnimatedSvgPainter::beginTextChunk()
{
    if (!m_textChunks) {
        return;
    }
    ++m_textChunks->current;
    if (m_textChunks->measuring) {
        m_textChunks->chunks.append(TextChunk{});
    }
}

// Gives the x at which a run of a multi-run chunk is drawn, or nothing when the run has to anchor
// itself. While measuring it just records the run and returns nothing.
std::optional<double> AnimatedSvgPainter::textChunkDrawX(double x, double advance,
                                                         double halfSpacing, SvgTextAnchor anchor)
{
    if (!m_textChunks || m_textChunks->current < 0
        || m_textChunks->current >= m_textChunks->chunks.size()) {
        return std::nullopt;
    }
    TextChunk &chunk = m_textChunks->chunks[m_textChunks->current];
    if (m_textChunks->measuring) {
        // The first run fixes the chunk's start and its anchor; anchors on later runs have no
        // effect.
        if (chunk.runs == 0) {
            chunk.start = x;
            chunk.anchor = anchor;
        }
        // Taken from the latest run's position, so gaps made by dx between runs are part of the
        // chunk's width.
        chunk.end = x + advance;
        ++chunk.runs;
        return std::nullopt;
    }
    if (chunk.runs < 2) {
        return std::nullopt;
    }
    // Runs of 30 and 50 starting at 100 give a width of 80. With a middle anchor and no half
    // spacing, the runs at 100 and 130 are drawn at 60 and 90; with an end anchor, at 20 and 50.
    const double width = chunk.end - chunk.start;
    switch (chunk.anchor) {
    case SvgTextAnchor::middle:
        return x - width / 2 - halfSpacing;
    case SvgTextAnchor::end:
        return x - width - halfSpacing;
    case SvgTextAnchor::start:
        break;
    }
    return x - halfSpacing;
}

// Paints one text or tspan: move the pen, open a chunk if the position is absolute, settle style
// and spacing, paint the element's own text, then its children in document order. Since the cursor
// is shared, each child starts where the one before it stopped.
void AnimatedSvgPainter::paintTextNode(MkSvgCanvas &canvas, SvgNode &node, TextCursor &cursor,
                                       const SvgTextDrawModes &modes, const TextNodeInput &input)
{
    // Nested tspans recurse like the tree walk and share its depth limit.
    if (m_walkDepth >= kMaxWalkDepth || !takeVisit()) {
        return;
    }
    ++m_walkDepth;
    const auto leave = qScopeGuard([this] {
        --m_walkDepth;
    });
    const PositionedElement element = enterPositionedElement(node, cursor, input);
    // The root opens a chunk in any case, so the runs after it have a chunk to belong to.
    if (input.isRootText || element.isAbsolute) {
        beginTextChunk();
    }
    const ResolvedTextStyle style = resolveTextStyle(node, input.parentStyle);

    TextLengthDistribution distribution = input.inheritedDistribution;
    // The distribution is computed once, at the root, and handed down; nested elements use the
    // inherited one. A text without a direct tspan child keeps the inherited value too.
    if (input.isRootText && AnimatedSvgPictureState::resolveTextLength(node)) {
        const bool hasTspan = std::any_of(node.children().cbegin(), node.children().cend(),
                                          [](const std::shared_ptr<SvgNode> &child) {
                                              return child->tag() == u"tspan";
                                          });
        if (hasTspan) {
            distribution = computeTextLengthDistribution(node, style);
        }
    }
    std::optional<double> letterSpacing;
    if (distribution.mode == TextLengthDistributionMode::spacing) {
        // The extra space comes on top of the style's own letter spacing: 1 with an extra 5 gives
        // 6.
        letterSpacing = style.letterSpacing() + distribution.extraSpacing();
    }
    // An element that sets its own direction or bidi mode may turn the run's direction.
    std::optional<Qt::LayoutDirection> direction;
    if (input.isRootText || node.getAttributeValue(QStringLiteral("direction")).isValid()
        || node.getAttributeValue(QStringLiteral("unicode-bidi")).isValid()) {
        const BidiContext context = buildBidiContext(node);
        if (context.isDirectionBoundary() && context.currentDirection() != style.textDirection()) {
            direction = context.currentDirection();
        }
    }
    const ResolvedTextStyle adjusted =
        letterSpacing || direction ? style.copyWith(letterSpacing, direction) : style;

    std::optional<QString> text =
        extractTextContentWithWhitespaceNormalization(node, input.parentStyle);
    // "a " followed by " b" in the next element would show two spaces, so the second is dropped.
    // If nothing is left there is no run, and the flag stays set for the next element.
    if (text && cursor.afterSpace && text->startsWith(u' ') && !preservesSpaces(node)) {
        text = nonEmpty(text->sliced(1));
    }
    if (text) {
        cursor.afterSpace = text->endsWith(u' ');
        // The method returns the run's advance, and adding it is what moves the pen on.
        cursor.x += paintPlainTextWithPositions(
            canvas, modes, cursor, node, adjusted, *text,
            element.placement(input.isRootText || element.isAbsolute, input.parentStyle,
                              distribution));
    }

    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        const QString &tag = child->tag();
        if (tag == u"tspan") {
            // A tspan without text may still move the pen for what follows, for example one that
            // has nothing but dy="20", so it must not be skipped.
            const bool hasOwnPositions = [&child] {
                for (const char *name : {"x", "y", "dx", "dy"}) {
                    if (!getNumberList(*child, QLatin1String(name)).isEmpty()) {
                        return true;
                    }
                }
                return false;
            }();
            // White space alone counts too: it is the space between two elements' words.
            if (extractTextContentWithWhitespaceNormalization(*child, &adjusted) || hasOwnPositions
                || !child->children().isEmpty()) {
                paintTextNode(canvas, *child, cursor, modes,
                              childInput(element, adjusted, distribution));
            }
        } else if (tag == u"tref") {
            // Gets the style before the adjustment, so the letter spacing that spreads textLength
            // is not applied to a tref. Its advance is returned and must be added here, unlike
            // tspan and bdo, which move the pen themselves.
            TextNodeInput trefInput = childInput(element, style, distribution);
            cursor.x += paintTrefNode(canvas, *child, cursor, modes, trefInput);
        } else if (tag == u"textPath") {
            cursor.x += paintTextPathNode(canvas, *child, modes);
            // Text after a path starts a chunk of its own, so its anchoring does not include the
            // runs before the path.
            beginTextChunk();
        } else if (tag == u"bdo") {
            paintBdoNode(canvas, *child, cursor, modes,
                         childInput(element, adjusted, distribution));
        }
    }
}

// Returns the advance for the caller to add. Without text it leaves before the pen is touched, so
// an unresolved reference has no effect on its neighbours, not even through its own x or y.
double AnimatedSvgPainter::paintTrefNode(MkSvgCanvas &canvas, SvgNode &node, TextCursor &cursor,
                                         const SvgTextDrawModes &modes, const TextNodeInput &input)
{
    const std::optional<QString> text = resolveTrefText(node);
    if (!text || text->isEmpty()) {
        return 0;
    }
    const PositionedElement element = enterPositionedElement(node, cursor, input);
    if (element.isAbsolute) {
        beginTextChunk();
    }
    const ResolvedTextStyle style = resolveTextStyle(node, input.parentStyle);
    cursor.afterSpace = text->endsWith(u' ');
    return paintPlainTextWithPositions(
        canvas, modes, cursor, node, style, *text,
        element.placement(element.isAbsolute, input.parentStyle, TextLengthDistribution{}));
}

// No value means that there is no reference or no such element; a target without characters gives
// an empty string instead.
std::optional<QString> AnimatedSvgPainter::resolveTrefText(const SvgNode &node) const
{
    const std::optional<QString> id = extractHrefId(node);
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    const std::shared_ptr<SvgNode> target = m_document->root()->findById(*id);
    return target ? std::optional<QString>(extractAllTextContent(*target)) : std::nullopt;
}

// Joins the raw characters of the node and all its descendants in document order, with no
// separator and no white space handling.
QString AnimatedSvgPainter::extractAllTextContent(const SvgNode &node)
{
    // Depth first without recursion: a referenced element may nest without bound.
    QString text;
    QList<const SvgNode *> pending = {&node};
    while (!pending.isEmpty()) {
        const SvgNode *current = pending.takeLast();
        text.append(getString(*current, textKey()).value_or(QString()));
        // Pushed in reverse because the list is taken from its end: a node "a" with children "b"
        // and "c" reads "abc".
        for (auto child = current->children().crbegin(); child != current->children().crend();
             ++child) {
            pending.append(child->get());
        }
    }
    return text;
}

// When white-space is set, its value alone decides; xml:space is looked at only in its absence.
// The result has no value when nothing is left to draw.
std::optional<QString> AnimatedSvgPainter::extractTextContent(SvgNode &node)
{
    const std::optional<QString> raw = getString(node, textKey());
    if (!raw || raw->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> whiteSpace =
        getInheritedString(node, QStringLiteral("white-space"));
    if (whiteSpace) {
        const QString value = whiteSpace->toLower();
        if (value == u"pre" || value == u"pre-wrap" || value == u"break-spaces") {
            return nonEmpty(replaceBreaks(*raw));
        }
        // Collapses spaces and tabs but keeps line breaks, and does not trim the ends.
        if (value == u"pre-line") {
            return nonEmpty(collapse(*raw, [](QChar c) {
                return c == u' ' || c == u'\t';
            }));
        }
        return nonEmpty(trimSpaces(collapse(*raw, isXmlSpace), true, true));
    }
    const std::optional<QString> xmlSpace = getInheritedString(node, QStringLiteral("xml:space"));
    if (xmlSpace && xmlSpace->toLower() == u"preserve") {
        return nonEmpty(replaceBreaks(*raw));
    }
    return nonEmpty(trimSpaces(collapse(*raw, isXmlSpace), true, true));
}

// The parent style serves only as a sign of nesting: null means the text is treated as a root,
// whose leading space is dropped. A nested element keeps one leading space, because it may
// separate its first word from the element before.
std::optional<QString> AnimatedSvgPainter::extractTextContentWithWhitespaceNormalization(
    SvgNode &node, const ResolvedTextStyle *parentStyle)
{
    const std::optional<QString> raw = getString(node, textKey());
    if (!raw || raw->isEmpty()) {
        return std::nullopt;
    }
    if (preservesSpaces(node)) {
        return nonEmpty(replaceBreaks(*raw));
    }
    const QString collapsed = collapse(*raw, isXmlSpace);
    const bool hasChildren = hasTextChild(node);
    if (!parentStyle) {
        // The trailing space stays when there are child elements, as in "Hello " before a tspan,
        // where it separates the words.
        return nonEmpty(trimSpaces(collapsed, true, !hasChildren));
    }
    // Inside a tspan a run of white space between words of two elements is one space.
    if (mkIsBlank(collapsed) && std::any_of(raw->cbegin(), raw->cend(), isXmlSpace)) {
        // The test on the raw characters limits this to text with real XML white space; a lone
        // no-break space goes on below and is kept.
        return QStringLiteral(" ");
    }
    return nonEmpty(hasChildren ? collapsed : trimSpaces(collapsed, false, true));
}

// A missing or unknown value means spacing, so glyphs are stretched only on explicit request.
SvgTextLengthAdjust AnimatedSvgPainter::resolveLengthAdjust(const SvgNode &node)
{
    const QString value =
        mkTrim(getString(node, QStringLiteral("lengthAdjust")).value_or(QString()));
    return value.compare(QLatin1String("spacingandglyphs"), Qt::CaseInsensitive) == 0
               ? SvgTextLengthAdjust::spacingAndGlyphs
               : SvgTextLengthAdjust::spacing;
}

// Turns a baseline into the top edge that a paragraph is drawn from: y 100, a shift of 4 and a
// reference of 12 give 84. A positive shift raises the text, as y grows downwards.
double AnimatedSvgPainter::resolveTextTopFromBaseline(const MkSvgParagraph &paragraph,
                                                      const ResolvedTextStyle &style, double y)
{
    return y - style.baselineShift()
           - resolveBaselineReference(style.dominantBaseline(), paragraph, style.writingMode());
}

// Uses the two-dimensional part of a column-major matrix, with the translation at 12 and 13. Scale
// 2 with translation (10, 5) takes (3, 4) to (16, 13).
QPointF AnimatedSvgPainter::transformPointForText(QPointF point, const Matrix4x4 &matrix)
{
    if (matrix == Matrix4x4::identity()) {
        return point;
    }
    return {
        matrix.storage()[0] * point.x() + matrix.storage()[4] * point.y() + matrix.storage()[12],
        matrix.storage()[1] * point.x() + matrix.storage()[5] * point.y() + matrix.storage()[13]};
}

// Climbs from the node up to and including its text element and leaves out transforms further up.
// Without a text ancestor it goes on to the top of the tree.
Matrix4x4 AnimatedSvgPainter::computeTextElementAccumulatedTransform(const SvgNode &node)
{
    Matrix4x4 product = Matrix4x4::identity();
    for (const SvgNode *element = &node; element; element = element->parent()) {
        const QVariant value = element->getAttributeValue(QStringLiteral("transform"));
        if (value.isValid()) {
            if (const std::optional<Matrix4x4> matrix = buildTransformMatrixFromValue(value)) {
                // The ancestor's matrix goes on the left, so a point is transformed by the
                // innermost element first. A transform that cannot be read counts as none.
                product = *matrix * product;
            }
        }
        if (element->tag() == u"text") {
            break;
        }
    }
    return product;
}

// Accepts a reference to a path element only. The path's own transform is applied to the outline,
// but not those of the path's ancestors.
std::optional<QPainterPath> AnimatedSvgPainter::resolveTextPathGeometry(const SvgNode &node) const
{
    const std::optional<QString> id = extractHrefId(node);
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    const std::shared_ptr<SvgNode> target = m_document->root()->findById(*id);
    if (!target || target->tag() != u"path") {
        return std::nullopt;
    }
    std::optional<QPainterPath> path = buildGeometryPath(*target);
    if (!path) {
        return std::nullopt;
    }
    const QVariant transform = target->getAttributeValue(QStringLiteral("transform"));
    if (transform.isValid()) {
        if (const std::optional<Matrix4x4> matrix = buildTransformMatrixFromValue(transform)) {
            path = svgCanvasTransform(*matrix).map(*path);
        }
    }
    return path;
}

// Like paintTextNode, but with a forced direction. It calls itself and paintTextNode for nested
// elements, so it takes part in the same depth limit and visit count.
void AnimatedSvgPainter::paintBdoNode(MkSvgCanvas &canvas, SvgNode &node, TextCursor &cursor,
                                      const SvgTextDrawModes &modes, const TextNodeInput &input)
{
    if (m_walkDepth >= kMaxWalkDepth || !takeVisit()) {
        return;
    }
    ++m_walkDepth;
    const auto leave = qScopeGuard([this] {
        --m_walkDepth;
    });
    // Read before the pen moves because the direction may depend on the characters. With default
    // white space handling this text is trimmed at both ends.
    const std::optional<QString> text = extractTextContent(node);
    const Qt::LayoutDirection direction = bidiResolveBdoDirection(node, text);
    const PositionedElement element = enterPositionedElement(node, cursor, input);
    if (element.isAbsolute) {
        beginTextChunk();
    }
    // The override makes the layout set the characters in the bdo's order, whatever they are.
    const ResolvedTextStyle style = resolveTextStyle(node, input.parentStyle)
                                        .copyWith(std::nullopt, direction,
                                                  std::optional<QString>(
                                                      QStringLiteral("bidi-override")));
    if (text) {
        cursor.afterSpace = text->endsWith(u' ');
        cursor.x += paintPlainTextWithPositions(
            canvas, modes, cursor, node, style, *text,
            element.placement(element.isAbsolute, input.parentStyle,
                              input.inheritedDistribution));
    }
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        if (child->tag() == u"bdo") {
            // Nested elements inherit the overriding style through its address, and the length
            // distribution exactly as the bdo received it.
            paintBdoNode(canvas, *child, cursor, modes,
                         childInput(element, style, input.inheritedDistribution));
        } else if (child->tag() == u"tspan") {
            paintTextNode(canvas, *child, cursor, modes,
                          childInput(element, style, input.inheritedDistribution));
        }
    }
}
