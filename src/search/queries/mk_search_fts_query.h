#pragma once

#include <QString>

#include <optional>

// The FTS5 MATCH expression for what the user typed into the full-text search box, or none
// when it holds nothing searchable. Only runs of letters, digits and "_" reach the expression,
// so the FTS5 syntax of the input (operators, columns, NEAR, "^") has no effect; the expression
// is bound as a parameter. "terms in scope" narrows the terms to rows whose path, name or
// heading holds the scope words.
std::optional<QString> buildFtsQuery(const QString &text);
