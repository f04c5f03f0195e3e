/*
 * Sets up databases from fixture SQL and turns query results into plain strings that a test can
 * compare in one assertion. The helpers work on the caller's open database and keep nothing
 * between calls.
 */
#pragma once

#include "foundation/mk_sqlite_database.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Builds a database from SQL scripts under tests/fixtures/search, in order.
inline void runSearchFixtureScripts(MkSqliteDatabase &database, const QStringList &scripts)
{
    for (const QString &script : scripts) {
        QFile file(mkTestFixturePath(QStringLiteral("search/") + script));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "missing fixture script " << script.toStdString();
            // ADD_FAILURE marks the test failed without ending it, so the remaining scripts still
            // run.
            continue;
        }
        database.exec(QString::fromUtf8(file.readAll()));
    }
}

// Every row of a query, its columns joined by "|" ("NULL" for null).
inline QStringList searchQueryRows(MkSqliteDatabase &database, const QString &sql)
{
    // A null column and a column holding the text NULL give the same output here.
    MkSqliteStatement statement = database.prepare(sql);
    QStringList rows;
    while (statement.step()) {
        QStringList columns;
        for (int column = 0; column < statement.columnCount(); ++column) {
            columns.append(statement.isNull(column) ? QStringLiteral("NULL")
                                                    : statement.columnText(column));
        }
        rows.append(columns.join(u'|'));
    }
    return rows;
}

// Reads the first column of the first row; a query without rows fails the test but does not stop
// it.
inline qint64 searchQueryInteger(MkSqliteDatabase &database, const QString &sql)
{
    MkSqliteStatement statement = database.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql.toStdString();
    return statement.columnInt64(0);
}

// The explicit order keeps the expected rows independent of how the table stores them.
inline QStringList searchReviewEventRows(MkSqliteDatabase &database)
{
    return searchQueryRows(database, QStringLiteral(
        "SELECT id, path, at, due, offset, model, state FROM srs_review_events ORDER BY id, at;"));
}
