/*
 * Reads a stored model state into finite numbers and writes one back as JSON. Text is tried as
 * JSON first; unless that gives an array, it is split at colons, and both ways fill one list that
 * is checked at the end. A single bad element discards the whole state.
 */
#include "srs/review_events/mk_review_state_text.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"

#include <cmath>

namespace {

std::optional<double> parseStateDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::optional<QList<double>> mkParseReviewStateText(const QString &text)
{
    QList<std::optional<double>> elements;
    bool decoded = false;
    try {
        const MkJson json = mkJsonParse(text, QStringLiteral("review state"));
        // A lone number such as "3" is valid JSON but no array, so it takes the colon path and
        // gives a state of one element.
        if (json.is_array()) {
            decoded = true;
            for (const MkJson &element : json) {
                if (element.is_number()) {
                    elements.append(element.get<double>());
                } else if (const std::optional<QString> string = mkJsonAsString(element)) {
                    elements.append(parseStateDecimal(*string));
                } else {
                    // A value such as null or true becomes its JSON text, which is no number, so
                    // the state is refused.
                    elements.append(parseStateDecimal(QString::fromUtf8(mkJsonCompact(element))));
                }
            }
        }
    } catch (const MkFormatException &) {
        // Not JSON: the colon form.
    }
    if (!decoded) {
        for (const QString &part : text.split(u':')) {
            elements.append(parseStateDecimal(part));
        }
    }
    QList<double> state;
    for (const std::optional<double> &element : elements) {
        if (!element || !std::isfinite(*element)) {
            return std::nullopt;
        }
        state.append(*element);
    }
    return state;
}

QString mkReviewStateJson(const QList<double> &state)
{
    MkJson array = MkJson::array();
    for (const double number : state) {
        array.push_back(number);
    }
    return QString::fromUtf8(mkJsonCompact(array));
}
