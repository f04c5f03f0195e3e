#include "spell_check/mk_custom_dictionary_codec.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>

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

QString MkCustomDictionaryCodec::encode(const QStringList &words)
{
    QSet<QString> distinct;
    for (const QString &word : words) {
        if (const std::optional<QString> normalized = normalizeWord(word)) {
            distinct.insert(*normalized);
        }
    }
    QStringList sorted(distinct.cbegin(), distinct.cend());
    // Plain code-unit order: the apostrophe sorts before the letters, whatever the locale.
    std::sort(sorted.begin(), sorted.end());
    QString text = QString::number(sorted.size()) + QLatin1Char('\n');
    for (const QString &word : sorted) {
        text += word + QLatin1Char('\n');
    }
    return text;
}

QString MkCustomDictionaryCodec::encode(const QSet<QString> &words)
{
    return encode(QStringList(words.cbegin(), words.cend()));
}

QSet<QString> MkCustomDictionaryCodec::decode(const QString &text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));
    if (unified.isEmpty() || mkTrim(lines.first()).isEmpty()) {
        return {};
    }
    bool parsed = false;
    const qlonglong header = mkTrim(lines.first()).toLongLong(&parsed);
    if (!parsed || header < 0) {
        throw MkFormatException(QStringLiteral("The custom dictionary header is invalid."));
    }
    QSet<QString> words;
    qlonglong entries = 0;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString line = mkTrim(lines.at(index));
        if (line.isEmpty()) {
            continue;
        }
        const std::optional<QString> word = normalizeWord(line.section(QLatin1Char('/'), 0, 0));
        if (!word) {
            throw MkFormatException(
                QStringLiteral("The custom dictionary contains an invalid word."));
        }
        words.insert(*word);
        ++entries;
    }
    if (entries != header) {
        throw MkFormatException(
            QStringLiteral("The custom dictionary entry count does not match its header."));
    }
    return words;
}
