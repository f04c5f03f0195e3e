// Indexing a generated workspace: the walker, its batches and the note rows.
//
// search_index_bench [--notes N] [--seed S]
//
// Writes N generated notes (default 10,000) to a temporary folder, then prints, all from the
// same run:
//   extraction   reading, decoding and understanding every note (body, text blocks, cards,
//                todos), with no database;
//   raw insert   the extracted full-text rows inserted into a bare database of the same schema
//                and pragmas in one transaction;
//   full index   rebuildDirectorySync in process, and its ratio to extraction + raw insert
//                (goal <= 2.0);
//   one note     upsertMarkdownFile of one changed note over 50 runs, p50 and max, against that
//                note's extraction plus a raw insert of its rows (goal <= 3);
//   unchanged    a second full sync, which must commit nothing, against a plain status walk of
//                the same tree (goal <= 1.5);
//   re-keying    opening the index as a build from before the keyed full-text rows left it, which
//                moves every row into its entry's range once.
#include "bench/support/mk_note_corpus.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "foundation/mk_async.h"
#include "foundation/mk_sqlite_database.h"
#include "search/content/mk_plain_text_extractor.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/index/mk_search_index.h"
#include "search/index/mk_search_index_schema.h"
#include "search/index/mk_search_paths.h"
#include "srs/cards/mk_card_parser.h"
#include "todo/mk_todo_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

double timeMilliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct ExtractedNote
{
    QString path;
    MkPlainTextExtraction extraction;
    qsizetype cards = 0;
    qsizetype todos = 0;
};

ExtractedNote extractNote(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString markdown = decodeSearchMarkdownBytes(file.readAll()).text;
    ExtractedNote note{path, MkPlainTextExtractor::extractMarkdown(
                                 MkMarkdownAssetCodec::extractBody(markdown), path)};
    note.cards = CardParser::parseMarkdown(markdown, path).size();
    note.todos = TodoParser::parseMarkdown(markdown, path).size();
    return note;
}

void insertRawRows(MkSqliteDatabase &database, const QList<ExtractedNote> &notes,
                   const QString &root, qint64 firstId)
{
    database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    MkSqliteStatement insert = database.prepare(QStringLiteral(
        "INSERT INTO search_entries_fts(entry_id, row_kind, block_index, parent_path, "
        "entry_name, block_text, plain_text) VALUES (?, ?, ?, ?, ?, ?, ?);"));
    qint64 id = firstId;
    for (const ExtractedNote &note : notes) {
        const QString parent = parentSearchPath(note.path, root);
        const QString name = QFileInfo(note.path).fileName();
        const auto row = [&](const QString &kind, std::optional<qsizetype> block,
                             const QString &text, const QString &plain) {
            insert.reset();
            insert.bindInt64(1, id);
            insert.bindText(2, kind);
            if (block) {
                insert.bindInt64(3, *block);
            } else {
                insert.bindNull(3);
            }
            insert.bindText(4, parent);
            insert.bindText(5, name);
            insert.bindText(6, text);
            insert.bindText(7, plain);
            insert.run();
        };
        row(QStringLiteral("entry"), std::nullopt, note.extraction.title, QString());
        for (const MkPlainTextBlock &block : note.extraction.blocks) {
            row(QStringLiteral("block"), block.blockIndex, block.headingText, block.bodyText);
        }
        ++id;
    }
    database.exec(QStringLiteral("COMMIT;"));
}

MkSqliteDatabase openRawDatabase(const QString &path)
{
    MkSqliteDatabase database(path);
    database.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    ensureSearchIndexSchema(database);
    return database;
}

qint64 plainStatusWalk(const QString &root)
{
    namespace fs = std::filesystem;
    qint64 sum = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(QFile::encodeName(root).toStdString(), error), end;
         it != end; it.increment(error)) {
        const fs::file_status status = fs::symlink_status(it->path(), error);
        sum += fs::last_write_time(it->path(), error).time_since_epoch().count() & 1;
        if (fs::is_regular_file(status)) {
            sum += qint64(fs::file_size(it->path(), error));
        }
    }
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    MkNoteCorpusOptions options;
    const QStringList arguments = application.arguments();
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == QLatin1String("--notes")) {
            options.notes = arguments[index + 1].toLongLong();
        } else if (arguments[index] == QLatin1String("--seed")) {
            options.seed = arguments[index + 1].toULongLong();
        }
    }
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("workspace"));
    const MkNoteCorpus corpus = mkGenerateNoteCorpus(options);
    if (!mkWriteNoteCorpus(corpus, root)) {
        std::fprintf(stderr, "could not write the workspace\n");
        return 1;
    }
    std::printf("notes: %lld in %lld folders\n", static_cast<long long>(corpus.notes.size()),
                static_cast<long long>(corpus.folders.size()));

    QList<ExtractedNote> extracted;
    extracted.reserve(corpus.notes.size());
    const double extraction = timeMilliseconds([&] {
        for (const MkGeneratedNote &note : corpus.notes) {
            extracted.append(extractNote(root + u'/' + note.relativePath));
        }
    });
    MkSqliteDatabase raw = openRawDatabase(scratch.filePath(QStringLiteral("raw.sqlite")));
    const double rawInsert = timeMilliseconds([&] { insertRawRows(raw, extracted, root, 1); });
    std::printf("extraction:  %10.1f ms\n", extraction);
    std::printf("raw insert:  %10.1f ms (one transaction)\n", rawInsert);

    std::unique_ptr<SearchIndex> index =
        SearchIndex::openAtPath(scratch.filePath(QStringLiteral("notes_fts.sqlite")));
    WorkspaceIndexSyncStats rebuild;
    const double full = timeMilliseconds([&] { index->rebuildDirectorySync(root, {}, {}, &rebuild); });
    std::printf("full index:  %10.1f ms, %lld commits; ratio to extraction + raw insert %.2f "
                "(goal <= 2.0)\n",
                full, static_cast<long long>(rebuild.commits), full / (extraction + rawInsert));

    // One changed note, re-indexed through the in-process path.
    const QString changed = root + u'/' + corpus.notes.at(corpus.notes.size() / 2).relativePath;
    QList<double> upserts;
    QList<double> baselines;
    for (int run = 0; run < 50; ++run) {
        QFile file(changed);
        file.open(QIODevice::Append);
        file.write(QByteArray("\nedited line ") + QByteArray::number(run) + '\n');
        file.close();
        upserts.append(timeMilliseconds(
            [&] { mkWaitFor(index->upsertMarkdownFile(changed, root, {})); }));
        baselines.append(timeMilliseconds([&] {
            const QList<ExtractedNote> one{extractNote(changed)};
            insertRawRows(raw, one, root, 1'000'000 + run);
        }));
    }
    std::sort(upserts.begin(), upserts.end());
    std::sort(baselines.begin(), baselines.end());
    const double upsertP50 = upserts.at(upserts.size() / 2);
    const double baselineP50 = baselines.at(baselines.size() / 2);
    std::printf("one note:    p50 %.2f ms, max %.2f ms; baseline p50 %.2f ms; ratio %.2f "
                "(goal <= 3)\n",
                upsertP50, upserts.last(), baselineP50, upsertP50 / baselineP50);

    WorkspaceIndexSyncStats unchanged;
    const double again = timeMilliseconds([&] { index->syncDirectorySync(root, {}, {}, &unchanged); });
    qint64 checksum = 0;
    const double walk = timeMilliseconds([&] { checksum = plainStatusWalk(root); });
    std::printf("unchanged:   %10.1f ms, commits: %lld; plain status walk %.1f ms; ratio %.2f "
                "(goal <= 1.5)\n",
                again, static_cast<long long>(unchanged.commits), walk, again / walk);

    const QString indexPath = scratch.filePath(QStringLiteral("notes_fts.sqlite"));
    index.reset();
    qint64 ftsRows = 0;
    {
        MkSqliteDatabase database(indexPath);
        database.exec(QStringLiteral(
            "DELETE FROM search_metadata WHERE key = 'search.fts-row-ids.v1';"));
        MkSqliteStatement count =
            database.prepare(QStringLiteral("SELECT COUNT(*) FROM search_entries_fts;"));
        ftsRows = count.step() ? count.columnInt64(0) : 0;
    }
    const double rekey = timeMilliseconds([&] { index = SearchIndex::openAtPath(indexPath); });
    std::printf("re-keying:   %10.1f ms for %lld full-text rows (once per older index)\n", rekey,
                static_cast<long long>(ftsRows));
    return checksum < 0 ? 1 : 0;
}
