#pragma once

#include <QList>
#include <QString>

#include <optional>

// The text of a review model state as stored files and older databases hold it: a JSON list of
// numbers ("[3.0,2.5]"), or the colon form that earlier releases wrote ("3:2.5").

// Every element as a finite number: a JSON number directly, any other element by parsing its
// text as a decimal number (white space around it allowed). None when an element does not parse
// or is infinite or not a number. An empty list gives an empty state.
std::optional<QList<double>> mkParseReviewStateText(const QString &text);
// The JSON text of the state, every number with a decimal point ("[3.0,2.5]").
QString mkReviewStateJson(const QList<double> &state);
