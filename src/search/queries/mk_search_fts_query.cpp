/*
 * Turns typed text into an FTS5 MATCH expression. The text is first tried as "terms in scope" and
 * otherwise taken whole; tokenizeQuery reduces each piece to words, phrases and prefixes, and
 * sameColumnGroup repeats those tokens for every column it is given, joined by OR. Text without a
 * single word character gives no expression.
 */
#include "search/queries/mk_search_fts_query.h"

#include "foundation/mk_text.h"
#include "search/queries/mk_search_words.h"

#include <QStringList>

namespace {

struct FtsInQuery
{
    QString terms;
    QString scope;
};

const QStringList kUnscopedColumns = {QStringLiteral("parent_path"), QStringLiteral("entry_name"),
                                      QStringLiteral("block_text"), QStringLiteral("plain_text")};
const QStringList kTermColumns = {QStringLiteral("block_text"), QStringLiteral("plain_text")};
const QStringList kScopeColumns = {QStringLiteral("parent_path"), QStringLiteral("entry_name"),
                                   QStringLiteral("block_text")};

// The first " in " (or " in" and a tab), in any case, outside double quotes.
std::optional<qsizetype> findTopLevelInOffset(const QString &text)
{
    bool insideQuotes = false;
    // The bound keeps the three characters read ahead inside the text, so a trailing " in" with
    // nothing after it is not a split.
    for (qsizetype offset = 0; offset + 4 <= text.size(); ++offset) {
        if (text[offset] == u'"') {
            // After an unclosed quote the rest counts as quoted, and no split is found there.
            insideQuotes = !insideQuotes;
            continue;
        }
        if (insideQuotes || text[offset] != u' ') {
            continue;
        }
        const QChar i = text[offset + 1];
        const QChar n = text[offset + 2];
        const QChar after = text[offset + 3];
        if ((i == u'i' || i == u'I') && (n == u'n' || n == u'N')
            && (after == u' ' || after == u'\t')) {
            return offset;
        }
    }
    return std::nullopt;
}

std::optional<FtsInQuery> parseInQuery(const QString &text)
{
    const std::optional<qsizetype> split = findTopLevelInOffset(text);
    if (!split) {
        return std::nullopt;
    }
    // The 4 skips the space, "in" and the separator: "term in heading" splits at 4, giving "term"
    // and, from 8 on, "heading".
    FtsInQuery query{mkTrim(text.left(*split)), mkTrim(text.mid(*split + 4))};
    // With one side empty, as in "cats in ", the whole text is searched unscoped and "in" becomes
    // an ordinary term.
    if (query.terms.isEmpty() || query.scope.isEmpty()) {
        return std::nullopt;
    }
    return query;
}

QStringList plainTerms(const QString &lowerText)
{
    QStringList runs;
    forEachSearchWord(lowerText, [&](qsizetype start, qsizetype end) {
        runs.append(lowerText.sliced(start, end - start));
        return true;
    });
    return runs;
}

// FTS5's tokenizer splits "e-mail" into "e" and "mail", so a word of several runs becomes the
// phrase of those runs; joining them ("email") would never match the text.
QString wordToken(const QStringList &runs)
{
    if (runs.size() == 1) {
        return runs.first();
    }
    return u'"' + runs.join(u' ') + u'"';
}

QStringList tokenizeQuery(const QString &text)
{
    QStringList tokens;
    const qsizetype length = text.size();
    qsizetype index = 0;
    while (index < length) {
        if (mkIsWhiteSpace(text[index].unicode())) {
            ++index;
            continue;
        }
        if (text[index] == u'"') {
            const qsizetype closing = text.indexOf(u'"', index + 1);
            // A missing closing quote (-1) or an empty pair falls through to the plain word
            // branch, which drops the quote character.
            if (closing > index + 1) {
                const QStringList runs = plainTerms(text.sliced(index + 1, closing - index - 1).toLower());
                if (!runs.isEmpty()) {
                    tokens.append(u'"' + runs.join(u' ') + u'"');
                }
                // A "*" straight after the closing quote is read next as a word of its own and
                // vanishes, so a quoted phrase is never a prefix.
                index = closing + 1;
                continue;
            }
        }
        const qsizetype start = index;
        while (index < length && !mkIsWhiteSpace(text[index].unicode())) {
            ++index;
        }
        QString word = text.sliced(start, index - start);
        const bool prefix = word.endsWith(u'*');
        if (prefix) {
            word.chop(1);
        }
        // Lower case also keeps a typed AND, OR or NOT an ordinary word, since FTS5 knows its
        // operators only in capitals.
        const QStringList runs = plainTerms(word.toLower());
        if (!runs.isEmpty()) {
            // The star goes outside the quotes, where FTS5 applies it to the last word of the
            // phrase: e-mai* becomes "e mai"*.
            tokens.append(prefix ? wordToken(runs) + u'*' : wordToken(runs));
        }
    }
    return tokens;
}

// Within one group all tokens must match in one column of one row.
QString sameColumnGroup(const QStringList &columns, const QStringList &tokens)
{
    const QString joined = tokens.join(u' ');
    QStringList groups;
    for (const QString &column : columns) {
        // Tokens cat and dog give {block_text}:(cat dog) for that column; the space is FTS5's
        // implicit AND.
        groups.append(u'{' + column + QStringLiteral("}:(") + joined + u')');
    }
    return u'(' + groups.join(QStringLiteral(" OR ")) + u')';
}

} // namespace

std::optional<QString> buildFtsQuery(const QString &text)
{
    if (const std::optional<FtsInQuery> scoped = parseInQuery(text)) {
        const QStringList terms = tokenizeQuery(scoped->terms);
        const QStringList scope = tokenizeQuery(scoped->scope);
        if (terms.isEmpty() || scope.isEmpty()) {
            return std::nullopt;
        }
        return sameColumnGroup(kTermColumns, terms) + QStringLiteral(" AND ")
             + sameColumnGroup(kScopeColumns, scope);
    }
    const QStringList tokens = tokenizeQuery(text);
    if (tokens.isEmpty()) {
        return std::nullopt;
    }
    return sameColumnGroup(kUnscopedColumns, tokens);
}
