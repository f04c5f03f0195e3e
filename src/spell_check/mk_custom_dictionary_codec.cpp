#include "spell_check/mk_custom_dictionary_codec.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

std::optional<QString> MkCustomDictionaryCodec::normalizeWord(const QString &text)
{
    static const QRegularExpression wordPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z]+(?:'[a-z]+)?")));
    const QString word = mkTrim(text).toLower();
    if (word.size() > kMaximumWordLength || !wordPattern.match(word).hasMatch()) {
        return std::nullopt;
    }
    return word;
}
