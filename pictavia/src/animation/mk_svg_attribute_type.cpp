/*
 * Gives attribute types and attribute values their text form, choosing the value's form by the
 * type the variant holds.
 */
#include "pictavia/src/animation/mk_svg_attribute_type.h"

#include "pictavia/src/animation/mk_svg_color.h"

#include <QLocale>

QString toString(SvgAttributeType type)
{
    // Indexed by the enum's number, so the names must stay in the order of its declaration.
    static const char *const names[] = {"number", "length", "color", "transform", "path",
                                        "list",   "points", "string", "url"};
    return QStringLiteral("SvgAttributeType.") + QLatin1String(names[int(type)]);
}

QString svgValueText(const QVariant &value)
{
    // Only a variant without a value is "null"; one holding an empty string gives empty text.
    if (!value.isValid()) {
        return QStringLiteral("null");
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        break;
    }
    // The colour's type id is assigned at run time and cannot be a case label, hence the
    // comparison after the switch.
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>().toString();
    }
    return value.toString();
}
