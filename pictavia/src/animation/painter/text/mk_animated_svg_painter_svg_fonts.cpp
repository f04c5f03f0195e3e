/*
 * Reads the fonts that a document defines in its own font elements and paints text with their
 * outlines. The first lookup parses every font element into two tables that share the same
 * definitions, one keyed by family and one by id; a third table leads from font-face families to
 * ids. resolveSvgFontDefinition picks a font from a style's family list. Given a font,
 * paintSvgFontText splits the text into clusters, chooses a glyph for each, measures the run,
 * shifts it for the anchor and draws it. Glyph data stays in font units until painting scales it
 * by font size over units per em.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "woff2/src/mk_font_face_rule.h"

#include <QTransform>

#include <algorithm>

namespace {

// Treats an absent and a blank attribute alike as unset; once this returns false the optional can
// be dereferenced.
bool isBlankSvgFontText(const std::optional<QString> &text)
{
    return !text || mkIsBlank(*text);
}

// The first reference of a font-face element's font-face-src/font-face-uri children.
std::optional<QString> svgFontFaceUriReference(const SvgNode &fontFace)
{
    // Goes through every font-face-src in document order. A font-face-uri without a usable
    // reference is passed over and does not end the search.
    for (const std::shared_ptr<SvgNode> &source : fontFace.children()) {
        if (source->tag() != u"font-face-src") {
            continue;
        }
        for (const std::shared_ptr<SvgNode> &uri : source->children()) {
            if (uri->tag() != u"font-face-uri") {
                continue;
            }
            // The plain href wins; xlink:href is read only when href is absent or blank.
            std::optional<QString> href = AnimatedSvgPainter::getString(*uri, QStringLiteral("href"));
            if (isBlankSvgFontText(href)) {
                href = AnimatedSvgPainter::getString(*uri, QStringLiteral("xlink:href"));
            }
            if (!isBlankSvgFontText(href)) {
                return href;
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Gives nothing for a font that could not be used: one without a font-face child, without a family
// or an id to look it up by, or without any glyph that has a unicode or a name and without a
// missing-glyph.
std::optional<SvgFontDefinition> AnimatedSvgPainter::parseSvgFontDefinition(const SvgNode &font)
{
    // A local list keeps the iterators of the search and of the loop below on one container.
    const auto children = font.children();
    const auto fontFace =
        std::find_if(children.cbegin(), children.cend(), [](const std::shared_ptr<SvgNode> &child) {
            return child->tag() == u"font-face";
        });
    if (fontFace == children.cend()) {
        return std::nullopt;
    }
    SvgFontDefinition definition;
    definition.family = getString(**fontFace, QStringLiteral("font-family"));
    definition.id = getString(font, QStringLiteral("id"));
    if (isBlankSvgFontText(definition.family) && isBlankSvgFontText(definition.id)) {
        return std::nullopt;
    }
    // A zero em would make every scale infinite.
    definition.unitsPerEm =
        std::max(1.0, getNumber(**fontFace, QStringLiteral("units-per-em")).value_or(1000));
    // The em must be settled first, as these defaults come from it: with 2048 units and no other
    // attributes the advance is 2048, the ascent 1638.4 and the descent -409.6. The descent is
    // negative because font units grow upwards from the baseline.
    definition.horizAdvX =
        getNumber(font, QStringLiteral("horiz-adv-x")).value_or(definition.unitsPerEm);
    definition.ascent =
        getNumber(**fontFace, QStringLiteral("ascent")).value_or(0.8 * definition.unitsPerEm);
    definition.descent =
        getNumber(**fontFace, QStringLiteral("descent")).value_or(-0.2 * definition.unitsPerEm);

    bool hasUsableGlyph = false;
    for (const std::shared_ptr<SvgNode> &child : children) {
        if (child->tag() == u"glyph") {
            // The font's own advance is already set here, since a glyph without one takes it over.
            SvgFontGlyph glyph = parseSvgFontGlyph(*child, definition.horizAdvX);
            // A glyph known only by its name counts too, though only glyphs with a unicode enter
            // the table. This test must come before the append, which moves the glyph away.
            hasUsableGlyph = hasUsableGlyph || (glyph.unicode && !glyph.unicode->isEmpty())
                             || (glyph.glyphName && !glyph.glyphName->isEmpty());
            if (glyph.unicode && !glyph.unicode->isEmpty()) {
                // Several glyphs may share one unicode, for instance the joining forms of an
                // Arabic letter. They stay in document order, which selectSvgFontGlyph relies on
                // for its last choice.
                definition.glyphsByUnicode[*glyph.unicode].append(std::move(glyph));
            }
        } else if (child->tag() == u"missing-glyph") {
            // If there are several, the last missing-glyph wins.
            definition.missingGlyph = parseSvgFontGlyph(*child, definition.horizAdvX);
        } else if (child->tag() == u"hkern") {
            if (std::optional<SvgFontKerningRule> rule = parseSvgFontKerningRule(*child)) {
                definition.kerningRules.append(std::move(*rule));
            }
        }
    }
    if (!hasUsableGlyph && !definition.missingGlyph) {
        return std::nullopt;
    }
    return definition;
}

SvgFontGlyph AnimatedSvgPainter::parseSvgFontGlyph(const SvgNode &element, double defaultAdvance)
{
    SvgFontGlyph glyph;
    glyph.unicode = getString(element, QStringLiteral("unicode"));
    glyph.glyphName = getString(element, QStringLiteral("glyph-name"));
    // Lower case, because selectSvgFontGlyph compares the forms exactly.
    if (std::optional<QString> form = getString(element, QStringLiteral("arabic-form"))) {
        glyph.arabicForm = form->toLower();
    }
    glyph.horizAdvX = getNumber(element, QStringLiteral("horiz-adv-x")).value_or(defaultAdvance);
    // Without outline data the path stays unset: paintSvgFontText then moves on by the advance and
    // draws nothing, as a space needs.
    if (const std::optional<QString> data = getString(element, QStringLiteral("d"));
        !isBlankSvgFontText(data)) {
        glyph.path = buildPath(*data);
    }
    return glyph;
}

// u1 and g1 describe the left side of a pair, u2 and g2 the right side. The rule is dropped only
// when all four are empty.
std::optional<SvgFontKerningRule> AnimatedSvgPainter::parseSvgFontKerningRule(const SvgNode &element)
{
    SvgFontKerningRule rule;
    // A missing k reads as 0. Such a rule is still kept, and since a match ends the lookup, it
    // cancels the kerning that an earlier rule gives the same pair.
    rule.k = getNumber(element, QStringLiteral("k")).value_or(0);
    rule.u1 = parseSvgUnicodeSelectors(getString(element, QStringLiteral("u1")));
    rule.u2 = parseSvgUnicodeSelectors(getString(element, QStringLiteral("u2")));
    rule.g1 = parseSvgGlyphNames(getString(element, QStringLiteral("g1")));
    rule.g2 = parseSvgGlyphNames(getString(element, QStringLiteral("g2")));
    if (rule.u1.isEmpty() && rule.u2.isEmpty() && rule.g1.isEmpty() && rule.g2.isEmpty()) {
        return std::nullopt;
    }
    return rule;
}

// Splits at commas and trims; duplicates collapse in the set, and empty entries, as in "A,,B", are
// left out.
QSet<QString> AnimatedSvgPainter::parseSvgGlyphNames(const std::optional<QString> &text)
{
    QSet<QString> names;
    if (isBlankSvgFontText(text)) {
        return names;
    }
    for (const QString &part : text->split(u',')) {
        if (const QString name = mkTrim(part); !name.isEmpty()) {
            names.insert(name);
        }
    }
    return names;
}

// Works like parseSvgGlyphNames but keeps the order of the list. A token that
// SvgUnicodeSelector::parse cannot read is dropped without giving up the rest.
QList<SvgUnicodeSelector> AnimatedSvgPainter::parseSvgUnicodeSelectors(const std::optional<QString> &text)
{
    QList<SvgUnicodeSelector> selectors;
    if (isBlankSvgFontText(text)) {
        return selectors;
    }
    for (const QString &part : text->split(u',')) {
        if (const QString token = mkTrim(part); !token.isEmpty()) {
            if (std::optional<SvgUnicodeSelector> selector = SvgUnicodeSelector::parse(token)) {
                selectors.append(std::move(*selector));
            }
        }
    }
    return selectors;
}

// Fills the family table and the id table together on the first call. While m_svgFontsBuilt stays
// set, later calls return the same tables, so font elements changed in between are not noticed
// here.
const AnimatedSvgPainter::SvgFontTable &AnimatedSvgPainter::svgFontsByFamily()
{
    if (!m_svgFontsBuilt) {
        // The flag marks the work as done, not the content of the tables: a document without
        // usable fonts leaves both empty and must not be searched again on each call.
        m_svgFontsBuilt = true;
        for (const std::shared_ptr<SvgNode> &element :
             m_document->getElementsByTag(QStringLiteral("font"))) {
            std::optional<SvgFontDefinition> parsed = parseSvgFontDefinition(*element);
            if (!parsed) {
                continue;
            }
            // One shared definition serves both tables, so a font with a family and an id is
            // stored once; const keeps one user from altering it for the others.
            auto font = std::make_shared<const SvgFontDefinition>(std::move(*parsed));
            // A later font replaces an earlier one under the same key.
            if (!isBlankSvgFontText(font->family)) {
                m_svgFontsByFamily.insert(normalizeSvgFontFamily(*font->family), font);
            }
            if (!isBlankSvgFontText(font->id)) {
                m_svgFontsById.insert(normalizeSvgFontId(*font->id), font);
            }
        }
    }
    return m_svgFontsByFamily;
}

const AnimatedSvgPainter::SvgFontTable &AnimatedSvgPainter::svgFontsById()
{
    // Called for its side effect, as it fills the id table as well.
    svgFontsByFamily();
    return m_svgFontsById;
}

// Leads from a normalized family to the id of the font that its source points to. The table sits
// in an optional, so that an empty one still counts as built.
const QHash<QString, QString> &AnimatedSvgPainter::svgFontFamilyToFontId()
{
    if (m_svgFontFamilyToFontId) {
        return *m_svgFontFamilyToFontId;
    }
    QHash<QString, QString> table;
    if (const std::optional<QList<CssFontFaceRule>> &rules = m_document->fontFaceRules()) {
        for (const CssFontFaceRule &rule : *rules) {
            if (const std::optional<QString> id = extractSvgFontIdFromSrc(rule.src)) {
                table.insert(normalizeSvgFontFamily(rule.fontFamily), *id);
            }
        }
    }
    // The document's own font-face elements replace the style sheets' rules.
    for (const std::shared_ptr<SvgNode> &fontFace :
         m_document->getElementsByTag(QStringLiteral("font-face"))) {
        const std::optional<QString> family = getString(*fontFace, QStringLiteral("font-family"));
        if (isBlankSvgFontText(family)) {
            continue;
        }
        // A font-face whose source yields no id leaves an earlier entry for its family in place.
        if (const std::optional<QString> id =
                extractSvgFontIdFromSrc(svgFontFaceUriReference(*fontFace))) {
            table.insert(normalizeSvgFontFamily(*family), *id);
        }
    }
    m_svgFontFamilyToFontId = std::move(table);
    return *m_svgFontFamilyToFontId;
}

// Walks the family list in order and returns the first font found, or null when the style names no
// family or nothing matches. Each entry is tried as a font's own family, then as a font-face
// family that points to an id, then as an id itself. So for "A, B" any of the three matches for A
// beats every match for B.
std::shared_ptr<const SvgFontDefinition>
AnimatedSvgPainter::resolveSvgFontDefinition(const ResolvedTextStyle &style)
{
    const std::optional<QString> &familyText = style.fontFamily();
    if (isBlankSvgFontText(familyText)) {
        return nullptr;
    }
    const SvgFontTable &byFamily = svgFontsByFamily();
    const SvgFontTable &byId = svgFontsById();
    // Spares documents without fonts of their own the splitting of the list and the building of
    // the third table.
    if (byFamily.isEmpty() && byId.isEmpty()) {
        return nullptr;
    }
    for (const QString &entry : familyText->split(u',')) {
        const QString family = normalizeSvgFontFamily(entry);
        if (const auto found = byFamily.constFind(family); found != byFamily.cend()) {
            return *found;
        }
        // Both calls return the same stored table, so the iterator and the end may be compared.
        if (const auto mapped = svgFontFamilyToFontId().constFind(family);
            mapped != svgFontFamilyToFontId().cend()) {
            // An id that no parsed font carries does not end the search; the entry is still tried
            // as an id below.
            if (const auto found = byId.constFind(*mapped); found != byId.cend()) {
                return *found;
            }
        }
        if (const auto found = byId.constFind(normalizeSvgFontId(entry)); found != byId.cend()) {
            return *found;
        }
    }
    return nullptr;
}

// A neighbour joins when the font has at least one glyph for exactly that cluster. An absent or
// blank neighbour, as at the ends of the text, does not join.
bool AnimatedSvgPainter::isSvgJoinCandidate(const SvgFontDefinition &font,
                                            const std::optional<QString> &cluster)
{
    if (isBlankSvgFontText(cluster)) {
        return false;
    }
    const auto found = font.glyphsByUnicode.constFind(*cluster);
    return found != font.glyphsByUnicode.cend() && !found->isEmpty();
}

// Previous and next are meant in reading order, so the form must be settled before a right-to-left
// run is reversed for painting.
QString AnimatedSvgPainter::resolveSvgArabicForm(const SvgFontDefinition &font,
                                                 const std::optional<QString> &previous,
                                                 const std::optional<QString> &next)
{
    const bool joinsPrevious = isSvgJoinCandidate(font, previous);
    const bool joinsNext = isSvgJoinCandidate(font, next);
    if (joinsPrevious && joinsNext) {
        return QStringLiteral("medial");
    }
    if (joinsPrevious) {
        return QStringLiteral("terminal");
    }
    if (joinsNext) {
        return QStringLiteral("initial");
    }
    return QStringLiteral("isolated");
}

// The index must lie within the clusters. The result is a copy, and there is always one: a cluster
// unknown to the font gets the missing glyph or, without that, a blank of the font's default
// advance.
SvgFontGlyph AnimatedSvgPainter::selectSvgFontGlyph(const SvgFontDefinition &font,
                                                    const QStringList &clusters, qsizetype index)
{
    const QString &cluster = clusters.at(index);
    const auto found = font.glyphsByUnicode.constFind(cluster);
    if (found == font.glyphsByUnicode.cend() || found->isEmpty()) {
        if (font.missingGlyph) {
            return *font.missingGlyph;
        }
        // Takes its space and draws nothing.
        SvgFontGlyph blank;
        blank.unicode = cluster;
        blank.horizAdvX = font.horizAdvX;
        return blank;
    }
    const QList<SvgFontGlyph> &candidates = *found;
    // A lone glyph is used whatever its form; the neighbours matter only where there is a choice.
    if (candidates.size() == 1) {
        return candidates.first();
    }
    const std::optional<QString> previous =
        index > 0 ? std::optional<QString>(clusters.at(index - 1)) : std::nullopt;
    const std::optional<QString> next =
        index + 1 < clusters.size() ? std::optional<QString>(clusters.at(index + 1)) : std::nullopt;
    const QString wanted = resolveSvgArabicForm(font, previous, next);
    // A font may call the last form terminal or final. resolveSvgArabicForm only says terminal, so
    // both names have to match it.
    const auto sameForm = [&wanted](const QString &form) {
        const auto isTerminal = [](const QString &name) {
            return name == u"terminal" || name == u"final";
        };
        return form == wanted || (isTerminal(form) && isTerminal(wanted));
    };
    for (const SvgFontGlyph &candidate : candidates) {
        if (candidate.arabicForm && sameForm(*candidate.arabicForm)) {
            return candidate;
        }
    }
    // Without a glyph of the wanted form, one that names no form is preferred, and failing that
    // the first in the document.
    for (const SvgFontGlyph &candidate : candidates) {
        if (!candidate.arabicForm) {
            return candidate;
        }
    }
    return candidates.first();
}

// Searches from the end, so of several matching rules the last one in the font wins. The result is
// in font units and not yet scaled; nothing means that no rule matched.
std::optional<double> AnimatedSvgPainter::lookupSvgKerningAdjust(
    const QList<SvgFontKerningRule> &rules, const SvgFontLayoutGlyph &left,
    const SvgFontLayoutGlyph &right)
{
    for (auto rule = rules.crbegin(); rule != rules.crend(); ++rule) {
        if (SvgFontKerningRule::matchesSide(left.cluster, left.glyph.glyphName, rule->g1, rule->u1)
            && SvgFontKerningRule::matchesSide(right.cluster, right.glyph.glyphName, rule->g2,
                                               rule->u2)) {
            return rule->k;
        }
    }
    return std::nullopt;
}

// Draws one run with its baseline at y and returns its advance, even when there is neither fill
// nor stroke. The advance covers kerning, letter and word spacing, but not the indent or the shift
// for the anchor.
double AnimatedSvgPainter::paintSvgFontText(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                            const SvgFontDefinition &font, double y, double x,
                                            bool isFirstLine, SvgNode &node,
                                            const ResolvedTextStyle &style, const QString &text)
{
    const QStringList clusters = segmentIntoGraphemeClusters(normalizeTextToNFC(text));
    if (clusters.isEmpty()) {
        return 0;
    }
    // Each glyph is kept with the cluster it stands for: a missing glyph does not tell which text
    // it replaces, and kerning and word spacing go by the text.
    QList<SvgFontLayoutGlyph> glyphs;
    glyphs.reserve(clusters.size());
    for (qsizetype index = 0; index < clusters.size(); ++index) {
        glyphs.append({clusters.at(index), selectSvgFontGlyph(font, clusters, index)});
    }
    const bool rightToLeft = style.textDirection() == Qt::RightToLeft;
    // Reversed only now, since the joining forms were chosen from neighbours in reading order.
    // From here on the list runs from left to right, as it is painted.
    if (rightToLeft) {
        std::reverse(glyphs.begin(), glyphs.end());
    }
    // Turns font units into canvas units: a font size of 20 over 1000 units gives 0.02.
    const double scale = style.fontSize() / font.unitsPerEm;
    // The space between a glyph and the one before it, so the index must be at least 1. Measuring
    // and painting both have to use it, or the anchor shift would not fit the drawn run.
    const auto join = [&](qsizetype index) {
        const SvgFontLayoutGlyph &previous = glyphs.at(index - 1);
        double space = 0;
        if (const std::optional<double> k =
                lookupSvgKerningAdjust(font.kerningRules, previous, glyphs.at(index))) {
            // A positive k pulls the pair together: 50 at a scale of 0.02 takes away 1.
            space -= *k * scale;
        }
        space += style.letterSpacing();
        if (previous.cluster == u" " || previous.cluster == QChar(0x00A0)) {
            space += style.wordSpacing();
        }
        return space;
    };
    double advance = 0;
    for (qsizetype index = 0; index < glyphs.size(); ++index) {
        if (index > 0) {
            advance += join(index);
        }
        advance += glyphs.at(index).glyph.horizAdvX * scale;
    }

    if (isFirstLine && style.textIndent() != 0) {
        x += style.textIndent();
    }
    SvgTextAnchor anchor = style.textAnchor();
    // Start and end swap sides in right-to-left text, where the start is the right edge. With x at
    // 300 and an advance of 100, a start anchor paints the run from 200 to 300.
    if (rightToLeft && anchor != SvgTextAnchor::middle) {
        anchor = anchor == SvgTextAnchor::start ? SvgTextAnchor::end : SvgTextAnchor::start;
    }
    if (anchor == SvgTextAnchor::end) {
        x -= advance;
    } else if (anchor == SvgTextAnchor::middle) {
        x -= advance / 2;
    }

    // Canvas y grows downwards, so both are subtracted: with y 100, scale 0.02, ascent 800 and
    // descent -200 the box reaches from 84 to 104.
    const double ascentY = y - font.ascent * scale;
    const double descentY = y - font.descent * scale;
    // Min and max keep the box upright whatever signs the font gives, and the least width of 1
    // keeps a run without advance from having an empty box.
    const QRectF box(QPointF(x, std::min(ascentY, descentY)),
                     QPointF(x + std::max(advance, 1.0), std::max(ascentY, descentY)));
    const std::optional<MkSvgPaint> fill =
        createFillPaint(node, modes.blendMode, modes.colorFilter, modes.imageFilter, box);
    const std::optional<MkSvgPaint> stroke =
        createStrokePaint(node, modes.blendMode, modes.colorFilter, modes.imageFilter, box);
    if (!fill && !stroke) {
        return advance;
    }
    // The order decides only which of the two lies on top; unless the style puts the stroke first,
    // it is drawn over the fill.
    const bool strokeFirst = stroke && !style.paintOrder().isEmpty()
                             && style.paintOrder().startsWith(QLatin1String("stroke"));

    double pen = x;
    // Takes the same steps as the measuring loop, now from the shifted x, so the last glyph ends
    // at x plus the advance.
    for (qsizetype index = 0; index < glyphs.size(); ++index) {
        if (index > 0) {
            pen += join(index);
        }
        const SvgFontGlyph &glyph = glyphs.at(index).glyph;
        // The matrix scales a font point, flips it and moves it to the pen: with scale 0.02, pen
        // 10 and y 100 the point (500, 700) lands on (20, 86).
        if (glyph.path) {
            // Font outlines grow upwards.
            const QPainterPath outline = QTransform(scale, 0, 0, -scale, pen, y).map(*glyph.path);
            if (strokeFirst) {
                canvas.drawPath(outline, *stroke);
                if (fill) {
                    canvas.drawPath(outline, *fill);
                }
            } else {
                if (fill) {
                    canvas.drawPath(outline, *fill);
                }
                if (stroke) {
                    canvas.drawPath(outline, *stroke);
                }
            }
        }
        pen += glyph.horizAdvX * scale;
    }
    return advance;
}
