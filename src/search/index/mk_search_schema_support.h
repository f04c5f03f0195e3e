#pragma once

#include <QString>
#include <QStringList>

class MkSqliteDatabase;

// Helpers shared by the schema step and its event compaction; not for other callers.
namespace mk_search_schema {

// Column names of a table or view in declaration order; empty when there is none.
QStringList tableColumns(MkSqliteDatabase &database, const QString &table);
int userVersion(MkSqliteDatabase &database);
// The number is the program's own, never outside input, so it may be statement text.
void setUserVersion(MkSqliteDatabase &database, int version);
// Copies the events table, whatever its layout, into a new table of the current layout,
// converting what converts and dropping the rest.
void compactSrsReviewEventsTable(MkSqliteDatabase &database);

} // namespace mk_search_schema
