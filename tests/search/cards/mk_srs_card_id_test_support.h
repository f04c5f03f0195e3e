/*
 * Sets up a temporary workspace for the card id tests: notes go into the subfolder `ws`, and the
 * index database lies beside it, outside the notes. `put` writes a note and indexes it, while
 * `write` changes only the disk, which lets a test leave the index out of date on purpose. The
 * free functions at the end turn results into plain string lists that are easy to compare.
 */
#pragma once

#include "search/index/mk_search_index.h"
#include "search/mk_search_index_test_access.h"
#include "search/mk_search_schema_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A workspace folder with notes on disk and its search index, for the card-id claims and
// resolutions that rewrite notes.
class SrsCardIdWorkspaceTest : public testing::Test
{
protected:
    static inline const QString kId = QStringLiteral("lqu5m2o0");

    SrsCardIdWorkspaceTest()
        : m_root(m_folder.filePath(QStringLiteral("ws"))),
          m_index(SearchIndex::openAtPath(m_folder.filePath(QStringLiteral("notes_fts.sqlite"))))
    {
        QDir().mkpath(m_root);
    }

    SearchIndex &index() { return *m_index; }
    // The database the index itself works on, so SQL run here changes what the index reads next.
    MkSqliteDatabase &database() { return SearchIndexWriteAccess::database(*m_index); }
    const QString &root() const { return m_root; }
    QString folder() const { return m_folder.path(); }
    QString path(const QString &name) const { return m_root + u'/' + name; }

    // Writes the note's bytes exactly as given (line endings included).
    static void writeFile(const QString &file, const QString &text)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        // A failed assertion leaves only this function; the calling test is marked as failed but
        // goes on.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }
    void write(const QString &name, const QString &text) { writeFile(path(name), text); }
    // Writes the note and indexes it as the walker would.
    void put(const QString &name, const QString &text)
    {
        write(name, text);
        reindex(path(name));
    }
    void reindex(const QString &file)
    {
        SearchIndexWriteAccess::upsertMarkdownFileSync(*m_index, file, m_root);
    }
    static QString readFile(const QString &file)
    {
        QFile in(file);
        // The marker text keeps a missing note from passing as an empty one.
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll())
                                            : QStringLiteral("(missing)");
    }
    QString read(const QString &name) const { return readFile(path(name)); }

    // "path|line|id|front" per card row.
    QStringList cardRows()
    {
        return searchQueryRows(database(), QStringLiteral(
            "SELECT file_path, line_index, card_id, front FROM srs_cards "
            "ORDER BY file_path, line_index;"));
    }

    static QString card(const QString &front, const QString &id, const QString &more = {})
    {
        // `more` lands directly behind the id, so it has to bring its own leading comma, as in
        // `,model=6.0`.
        return QStringLiteral("[") + front + QStringLiteral("](mk:card:id=") + id + more
               + QStringLiteral(")");
    }

private:
    // Declared first because the other two members are built from its path. It is also destroyed
    // last, so the index is gone before the folder is removed.
    QTemporaryDir m_folder;
    QString m_root;
    std::unique_ptr<SearchIndex> m_index;
};

inline QStringList idsOf(const MkOrderedIdSet &ids)
{
    return ids.values();
}

inline QStringList documentsOf(const QList<SrsCardIdDocumentUpdateResult> &documents)
{
    QStringList texts;
    for (const SrsCardIdDocumentUpdateResult &document : documents) {
        // Gives texts such as `b.md applied` and keeps the order, so comparisons also cover the
        // order in which documents are reported.
        texts.append(document.path + u' ' + toCode(document.status));
    }
    return texts;
}
