#include "pictavia/src/animation/mk_css_animations.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <vector>

namespace {

// The closing brace of every opening brace of the text (or -1 when it never closes), found in
// one pass with a stack, so looking up many blocks of one text stays linear.
std::vector<qsizetype> matchingClosingBraces(const QString &text)
{
    std::vector<qsizetype> closing(size_t(text.size()), -1);
    std::vector<qsizetype> open;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'{') {
            open.push_back(at);
        } else if (character == u'}' && !open.empty()) {
            closing[size_t(open.back())] = at;
            open.pop_back();
        }
    }
    return closing;
}

} // namespace

QList<CssKeyframes> parseKeyframes(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("@keyframes%1+([\\w-]+)%1*\\{").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    QList<CssKeyframes> rules;
    std::vector<qsizetype> closing;
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch match = pattern.match(text, from);
        if (!match.hasMatch()) {
            break;
        }
        if (closing.empty()) {
            closing = matchingClosingBraces(text);
        }
        const qsizetype openBrace = match.capturedEnd(0) - 1;
        const qsizetype closeBrace = closing[size_t(openBrace)];
        if (closeBrace < 0) {
            break;
        }
        rules.append(CssKeyframes{mkTrim(match.captured(1)), {}});
        from = closeBrace + 1;
    }
    return rules;
}
