/*
 * Gives the text enumerations their printable form and implements the decoration set and the font
 * feature text. Every enumeration function hands its own name table to enumText, which picks the
 * entry by the numeric value of the enumerator. Each table therefore has to follow the declaration
 * order in the header: inserting an enumerator in the middle without its name would shift the
 * later names. The decoration set keeps its values unique by passing every addition through
 * insert.
 */
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_types.h"

namespace {

// Count is deduced from the table, so the bounds check follows its real length. The sign is tested
// before the cast to an unsigned type, and a value outside the table prints as "?", for example
// "_SvgTextAnchor.?".
template<std::size_t Count>
QString enumText(const char *typeName, const char *const (&names)[Count], int index)
{
    const char *name = index >= 0 && std::size_t(index) < Count ? names[index] : "?";
    return QLatin1String(typeName) + u'.' + QLatin1String(name);
}

} // namespace

QString svgTextAnchorText(SvgTextAnchor anchor)
{
    static const char *const names[] = {"start", "middle", "end"};
    return enumText("_SvgTextAnchor", names, int(anchor));
}

QString svgWritingModeText(SvgWritingMode mode)
{
    static const char *const names[] = {"horizontalTb", "verticalRl", "verticalLr"};
    return enumText("_SvgWritingMode", names, int(mode));
}

QString svgDominantBaselineText(SvgDominantBaseline baseline)
{
    // Eight names for eight enumerators; one added to the enumeration but not here would still
    // compile and print "?".
    static const char *const names[] = {"alphabetic",     "middle",        "central",
                                        "textBeforeEdge", "textAfterEdge", "hanging",
                                        "mathematical",   "ideographic"};
    return enumText("_SvgDominantBaseline", names, int(baseline));
}

QString svgTextDecorationText(SvgTextDecoration decoration)
{
    static const char *const names[] = {"underline", "overline", "lineThrough"};
    return enumText("_SvgTextDecoration", names, int(decoration));
}

QString scriptTypeText(ScriptType type)
{
    static const char *const names[] = {"latin",   "arabic", "hebrew", "thai", "devanagari",
                                        "bengali", "tamil",  "cjk",    "other"};
    return enumText("_ScriptType", names, int(type));
}

// Goes through insert so that a repeated line is dropped: underline, overline, underline leaves
// two values.
SvgTextDecorationSet::SvgTextDecorationSet(std::initializer_list<SvgTextDecoration> decorations)
{
    for (SvgTextDecoration decoration : decorations) {
        insert(decoration);
    }
}

void SvgTextDecorationSet::insert(SvgTextDecoration decoration)
{
    // A linear search is enough for three possible lines. New lines go to the end, and since
    // equality compares the lists, two sets with the same lines in a different order are unequal.
    if (!m_values.contains(decoration)) {
        m_values.append(decoration);
    }
}

QString SvgFontFeature::toString() const
{
    return tag + u' ' + QString::number(value);
}

QString svgTextLengthAdjustText(SvgTextLengthAdjust adjust)
{
    static const char *const names[] = {"spacing", "spacingAndGlyphs"};
    return enumText("_SvgTextLengthAdjust", names, int(adjust));
}

QString svgTextPathMethodText(SvgTextPathMethod method)
{
    static const char *const names[] = {"align", "stretch"};
    return enumText("_SvgTextPathMethod", names, int(method));
}

QString svgTextPathSpacingText(SvgTextPathSpacing spacing)
{
    // "auto" is a keyword here, so the value is named autoSpacing.
    static const char *const names[] = {"auto", "exact"};
    return enumText("_SvgTextPathSpacing", names, int(spacing));
}
