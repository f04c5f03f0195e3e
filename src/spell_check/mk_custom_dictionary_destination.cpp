/*
 * Maps the two destinations to their text codes and back; fromCode compares against toCode, so
 * both directions use the same strings.
 */
#include "spell_check/mk_custom_dictionary_destination.h"

QString toCode(MkCustomDictionaryDestination destination)
{
    switch (destination) {
    case MkCustomDictionaryDestination::device:
        return QStringLiteral("device");
    case MkCustomDictionaryDestination::workspace:
        return QStringLiteral("workspace");
    }
    // Reached only by a value that is no enumerator, such as a cast integer.
    return QStringLiteral("device");
}

MkCustomDictionaryDestination fromCode(const QString &code,
                                       MkCustomDictionaryDestination fallback)
{
    for (const auto destination :
         {MkCustomDictionaryDestination::device, MkCustomDictionaryDestination::workspace}) {
        if (code == toCode(destination)) {
            return destination;
        }
    }
    return fallback;
}
