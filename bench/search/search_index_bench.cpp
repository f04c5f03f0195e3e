// Indexing a generated workspace: the walker, its batches and the note rows.
//
// search_index_bench [--notes N] [--seed S] [--rounds R]
//
// Writes N generated notes (default 10,000) to a temporary folder, then prints, all from the
// same run:
//   extraction   reading, decoding and understanding every note (status, body, text blocks,
//                cards, todos), with no database;
//   raw insert   the rows the index holds afterwards (an entry per folder and note, the
//                full-text rows, the cards and todos) inserted into a bare database of the same
//                schema and pragmas in one transaction, one prepared INSERT per table;
//   full index   rebuildDirectorySync in process into a new index, and its ratio to extraction
//                + raw insert (goal <= 2.0). The three are taken in turns for R rounds (default
//                3), each round into new databases, and the fastest of each counts;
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
#include "editor/mk_editor/document/links/mk_todo_date.h"
#include "search/index/mk_search_entry_store.h"
#include "search/index/mk_search_fts_row_ids.h"
#include "search/index/mk_search_index.h"
#include "search/index/mk_search_index_schema.h"
#include "search/index/mk_search_paths.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/cards/mk_srs_date.h"
#include "todo/mk_todo_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

// Runs the work once on the calling thread and returns the wall time. Nanoseconds are divided as a
// double, so 2,500,000 ns gives 2.5 and the short one-note timings keep their fraction. The
// callback returns nothing, so callers hand results out through captured references.
double timeMilliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// What a note brings to the raw insert, gathered beforehand so that insertNote does no parsing.
// The path is the full one that extractNote was given; insertNote makes it relative to the root.
struct ExtractedNote
{
    QString path;
    qint64 modifiedAtMs = 0;
    qint64 size = 0;
    MkPlainTextExtraction extraction;
    QList<SrsCard> cards;
    QList<TodoItem> todos;
};

ExtractedNote extractNote(const QString &path)
{
    // The file's status too, which the index's walk reads for every entry row.
    const QFileInfo info(path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString markdown = decodeSearchMarkdownBytes(file.readAll()).text;
    // The values are matched to the fields of ExtractedNote by position, so the two orders have to
    // change together.
    return ExtractedNote{
        path,
        info.lastModified().toMSecsSinceEpoch(),
        info.size(),
        MkPlainTextExtractor::extractMarkdown(MkMarkdownAssetCodec::extractBody(markdown), path),
        CardParser::parseMarkdown(markdown, path),
        TodoParser::parseMarkdown(markdown, path),
    };
}

// Keeps an absent text apart from an empty one: without a value the column becomes NULL, while a
// present but empty string is still bound as text.
void bindRawOptionalText(MkSqliteStatement &statement, int index,
                         const std::optional<QString> &text)
{
    if (text) {
        statement.bindText(index, *text);
    } else {
        statement.bindNull(index);
    }
}

// The rows the index writes for a workspace, each kind through one prepared INSERT, in one
// transaction: an entry row per folder and note, the notes' and folders' full-text rows, and
// the notes' cards and todos. `suffix` is added to every entry path, so the same note can be
// inserted again as a new entry.
class RawIndexInserts
{
public:
    // Compiles the four statements once for the whole insert. SQLite resolves the table and column
    // names here, so the schema must already exist, which openRawDatabase sees to. The statements
    // are made from the parameter and not from m_database, because that member is declared last
    // and so initialised after them.
    explicit RawIndexInserts(MkSqliteDatabase &database)
        : m_entry(database.prepare(QStringLiteral(
              "INSERT INTO search_entries(type, path, parent_path, entry_name, extension, "
              "modified_at, size) VALUES (?, ?, ?, ?, ?, ?, ?);"))),
          m_text(database.prepare(QStringLiteral(
              "INSERT INTO search_entries_fts(rowid, entry_id, row_kind, block_index, "
              "parent_path, entry_name, block_text, plain_text) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?);"))),
          m_card(database.prepare(QStringLiteral(
              "INSERT INTO srs_cards(entry_id, card_id, file_path, line_index, front, back, "
              "heading, due_date, reviewed_at, offset, model, state) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"))),
          m_todo(database.prepare(QStringLiteral(
              "INSERT INTO todos(entry_id, file_path, line_index, title, details, due_date, "
              "remind_before_seconds, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?);"))),
          m_database(database)
    {
    }

    // Writes the entry row first, since its id is needed for the folder's single full-text row at
    // ordinal 0. The suffix reaches only the entry's path; the parent path and name in the
    // full-text row stay unchanged.
    void insertFolder(const QString &path, const QString &root, const QString &suffix)
    {
        const QFileInfo info(path);
        const qint64 id = insertEntry(QStringLiteral("folder"), path, root, suffix,
                                      info.lastModified().toMSecsSinceEpoch(), info.size());
        insertText(id, 0, QStringLiteral("entry"), std::nullopt, parentSearchPath(path, root),
                   info.fileName(), QString(), QString());
    }

    void insertNote(const ExtractedNote &note, const QString &root, const QString &suffix)
    {
        const qint64 id =
            insertEntry(QStringLiteral("file"), note.path, root, suffix, note.modifiedAtMs,
                        note.size);
        const QString parent = parentSearchPath(note.path, root);
        const QString name = QFileInfo(note.path).fileName();
        // Numbers the note's full-text rows. Ordinal 0 is the entry row holding the title, and the
        // blocks follow from 1, so a note with three blocks writes ordinals 0 to 3. Each must
        // differ, because the row id is computed from the entry id and the ordinal.
        qint64 ordinal = 0;
        insertText(id, ordinal++, QStringLiteral("entry"), std::nullopt, parent, name,
                   note.extraction.title, QString());
        for (const MkPlainTextBlock &block : note.extraction.blocks) {
            insertText(id, ordinal++, QStringLiteral("block"), block.blockIndex, parent, name,
                       block.headingText, block.bodyText);
        }
        const QString relative = relativeSearchPath(note.path, root) + suffix;
        for (const SrsCard &card : note.cards) {
            const ReviewSchedule &schedule = card.schedule();
            // SQLite refuses new bindings on a statement that has been stepped and not reset. Its
            // reset keeps the old values, so every parameter is bound again for each card, with
            // NULL where there is no value; skipping one could carry over the previous card's
            // value.
            m_card.reset();
            m_card.bindInt64(1, id);
            bindRawOptionalText(m_card, 2, card.id());
            m_card.bindText(3, relative);
            m_card.bindInt64(4, card.lineIndex());
            m_card.bindText(5, card.front());
            m_card.bindText(6, card.back());
            bindRawOptionalText(m_card, 7, card.heading());
            // Wrapping the formatted date in an optional gives both branches a common type, so a
            // card with no due date reaches the helper as an empty optional and is stored as NULL.
            bindRawOptionalText(m_card, 8,
                                schedule.due() ? std::optional(formatSrsDate(*schedule.due()))
                                               : std::nullopt);
            bindRawOptionalText(m_card, 9,
                                schedule.reviewedAt()
                                    ? std::optional(formatSrsDate(*schedule.reviewedAt()))
                                    : std::nullopt);
            // The offset is bound as an integer, so the text helper does not fit and the NULL case
            // is written out.
            if (schedule.offset()) {
                m_card.bindInt64(10, *schedule.offset());
            } else {
                m_card.bindNull(10);
            }
            bindRawOptionalText(m_card, 11, schedule.model());
            // An empty state is stored as NULL, and formatState is called only when there is
            // something to format.
            bindRawOptionalText(m_card, 12,
                                schedule.state().isEmpty()
                                    ? std::nullopt
                                    : std::optional(
                                          SrsCardTagCodec::formatState(schedule.state())));
            m_card.run();
        }
        for (const TodoItem &todo : note.todos) {
            m_todo.reset();
            m_todo.bindInt64(1, id);
            m_todo.bindText(2, relative);
            m_todo.bindInt64(3, todo.lineIndex());
            m_todo.bindText(4, todo.title());
            m_todo.bindText(5, todo.details());
            // The due date is converted to local time before formatting, so the stored text
            // follows the time zone of the machine.
            if (todo.dueDate()) {
                m_todo.bindText(6, formatTodoDate(todo.dueDate()->toLocal()));
            } else {
                m_todo.bindNull(6);
            }
            if (todo.remind()) {
                m_todo.bindInt64(7, todo.remind()->count());
            } else {
                m_todo.bindNull(7);
            }
            m_todo.bindText(8, toCode(todo.status()));
            m_todo.run();
        }
    }

private:
    // Adds the suffix after the extension, and to the path alone. A note at a/b.md with the suffix
    // ~3 is stored as a/b.md~3, while its name remains b.md and its extension is still taken from
    // that name.
    qint64 insertEntry(const QString &type, const QString &path, const QString &root,
                       const QString &suffix, qint64 modifiedAtMs, qint64 size)
    {
        const QString name = QFileInfo(path).fileName();
        m_entry.reset();
        m_entry.bindText(1, type);
        m_entry.bindText(2, relativeSearchPath(path, root) + suffix);
        m_entry.bindText(3, parentSearchPath(path, root));
        m_entry.bindText(4, name);
        m_entry.bindText(5, SearchEntryStore::extensionOf(name));
        m_entry.bindInt64(6, modifiedAtMs);
        m_entry.bindInt64(7, size);
        m_entry.run();
        // The id has to be read before anything else is inserted on this connection, as a later
        // insert, including one into the full-text table, can replace it.
        return m_database.lastInsertRowId();
    }

    // Writes one full-text row under an explicit row id made from the entry id and the ordinal. A
    // pair used twice would give the same row id, so callers count the ordinals up within an
    // entry.
    void insertText(qint64 entryId, qint64 ordinal, const QString &kind,
                    std::optional<qsizetype> block, const QString &parent, const QString &name,
                    const QString &text, const QString &plain)
    {
        m_text.reset();
        m_text.bindInt64(1, SearchFtsRowIds::rowId(entryId, ordinal));
        m_text.bindInt64(2, entryId);
        m_text.bindText(3, kind);
        // Only block rows have an index; for the entry row of a folder or note the column is NULL.
        if (block) {
            m_text.bindInt64(4, *block);
        } else {
            m_text.bindNull(4);
        }
        m_text.bindText(5, parent);
        m_text.bindText(6, name);
        m_text.bindText(7, text);
        m_text.bindText(8, plain);
        m_text.run();
    }

    // The statements belong to the connection that m_database refers to, so this object must not
    // outlive the database.
    MkSqliteStatement m_entry;
    MkSqliteStatement m_text;
    MkSqliteStatement m_card;
    MkSqliteStatement m_todo;
    MkSqliteDatabase &m_database;
};

// Serves both baselines: all folders and notes for the raw insert, and no folders with a single
// note for the one-note runs. Preparing the statements and committing fall inside the callers'
// timing. BEGIN IMMEDIATE takes the write lock at once instead of at the first insert.
void insertRawRows(MkSqliteDatabase &database, const QStringList &folders,
                   const QList<ExtractedNote> &notes, const QString &root,
                   const QString &suffix = QString())
{
    database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    {
        // The inner block ends the life of the prepared statements before COMMIT runs.
        RawIndexInserts inserts(database);
        for (const QString &folder : folders) {
            inserts.insertFolder(folder, root, suffix);
        }
        for (const ExtractedNote &note : notes) {
            inserts.insertNote(note, root, suffix);
        }
    }
    database.exec(QStringLiteral("COMMIT;"));
}

// Opening the file and creating the schema happen outside the timed insert, just as main opens the
// index before it starts timing the rebuild.
MkSqliteDatabase openRawDatabase(const QString &path)
{
    MkSqliteDatabase database(path);
    database.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    ensureSearchIndexSchema(database);
    return database;
}

// Visits every entry below the root and asks for its status, its modification time and, for
// regular files, its size. The returned sum only gives the calls a visible result. Of each time
// just the lowest bit is added, 0 or 1, so large clock values cannot overflow the sum.
qint64 plainStatusWalk(const QString &root)
{
    namespace fs = std::filesystem;
    qint64 sum = 0;
    std::error_code error;
    // The error_code overloads report failures without throwing. If the root cannot be opened, the
    // iterator equals the end iterator at once and the sum is 0.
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

// The later measurements build on the earlier ones: the one-note runs, the unchanged sync and the
// re-keying all use the index left by the last round, and the one-note baseline keeps adding to
// that round's raw database.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    MkNoteCorpusOptions options;
    int rounds = 3;
    const QStringList arguments = application.arguments();
    // Stops one short of the end, so a flag given last without a value is ignored, as are unknown
    // arguments.
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == QLatin1String("--notes")) {
            options.notes = arguments[index + 1].toLongLong();
        } else if (arguments[index] == QLatin1String("--seed")) {
            options.seed = arguments[index + 1].toULongLong();
        } else if (arguments[index] == QLatin1String("--rounds")) {
            // At least one round is needed, because the minimum of each timing list is
            // dereferenced later. Text that is not a number parses as 0 and so becomes 1.
            rounds = std::max(1, arguments[index + 1].toInt());
        }
    }
    // Removes the workspace and the databases when it is destroyed. It is declared before the
    // index and the raw connection, so it goes after them and the files are closed by then.
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("workspace"));
    const MkNoteCorpus corpus = mkGenerateNoteCorpus(options);
    if (!mkWriteNoteCorpus(corpus, root)) {
        std::fprintf(stderr, "could not write the workspace\n");
        return 1;
    }
    std::printf("notes: %lld in %lld folders\n", static_cast<long long>(corpus.notes.size()),
                static_cast<long long>(corpus.folders.size()));

    QStringList folderPaths;
    for (const QString &folder : corpus.folders) {
        folderPaths.append(root + u'/' + folder);
    }
    // The three sides in turns, each round into fresh databases, and the fastest of each: the
    // baseline's swings on a shared machine then decide no ratio alone.
    QList<double> extractions;
    QList<double> rawInserts;
    QList<double> fulls;
    // Declared outside the loop, with the raw database and the index path, because the last
    // round's databases are used after it.
    std::unique_ptr<SearchIndex> index;
    WorkspaceIndexSyncStats rebuild;
    std::optional<MkSqliteDatabase> raw;
    QString indexPath;
    for (int round = 0; round < rounds; ++round) {
        QList<ExtractedNote> extracted;
        // Reserving before the clock starts keeps the growth of the list out of the extraction
        // time.
        extracted.reserve(corpus.notes.size());
        extractions.append(timeMilliseconds([&] {
            for (const MkGeneratedNote &note : corpus.notes) {
                extracted.append(extractNote(root + u'/' + note.relativePath));
            }
        }));
        // Closes the previous round's database first. The argument of emplace is evaluated before
        // the old value is destroyed, so without this reset two would be open for a moment.
        raw.reset();
        raw.emplace(openRawDatabase(
            scratch.filePath(QStringLiteral("raw-%1.sqlite").arg(round))));
        rawInserts.append(
            timeMilliseconds([&] { insertRawRows(*raw, folderPaths, extracted, root); }));

        // Likewise closes the old index before the next is opened; assignment alone would destroy
        // it only after openAtPath returned.
        index.reset();
        indexPath = scratch.filePath(QStringLiteral("notes_fts-%1.sqlite").arg(round));
        index = SearchIndex::openAtPath(indexPath);
        // Cleared so that the commits printed for a round carry nothing over from the one before.
        rebuild = {};
        fulls.append(
            timeMilliseconds([&] { index->rebuildDirectorySync(root, {}, {}, &rebuild); }));
        std::printf("round %d:     extraction %.1f ms, raw insert %.1f ms, full index %.1f ms "
                    "(%lld commits)\n",
                    round + 1, extractions.last(), rawInserts.last(), fulls.last(),
                    static_cast<long long>(rebuild.commits));
    }
    // Each minimum is taken on its own, so the three figures may come from different rounds.
    const double extraction = *std::min_element(extractions.cbegin(), extractions.cend());
    const double rawInsert = *std::min_element(rawInserts.cbegin(), rawInserts.cend());
    const double full = *std::min_element(fulls.cbegin(), fulls.cend());
    std::printf("extraction:  %10.1f ms (fastest of %d)\n", extraction, rounds);
    std::printf("raw insert:  %10.1f ms (fastest of %d, one transaction)\n", rawInsert, rounds);
    {
        // Both sides hold the same rows.
        MkSqliteDatabase written(indexPath);
        std::printf("rows:        ");
        for (const char *table : {"search_entries", "search_entries_fts", "srs_cards", "todos"}) {
            // SQL has no parameters for table names, so the name is put into the text; it comes
            // from the fixed list above. Both databases are those of the last round, and -1 is
            // printed if a count returns no row.
            const QString count =
                QStringLiteral("SELECT COUNT(*) FROM %1;").arg(QLatin1String(table));
            MkSqliteStatement indexed = written.prepare(count);
            MkSqliteStatement inserted = raw->prepare(count);
            std::printf("%s %lld/%lld  ", table,
                        static_cast<long long>(indexed.step() ? indexed.columnInt64(0) : -1),
                        static_cast<long long>(inserted.step() ? inserted.columnInt64(0) : -1));
        }
        std::printf("(index/raw)\n");
    }
    // With 400 ms of extraction, 600 ms of raw insert and a full index of 1,500 ms, the ratio is
    // 1500 / (400 + 600) = 1.50.
    std::printf("full index:  %10.1f ms (fastest of %d); ratio to extraction + raw insert %.2f "
                "(goal <= 2.0)\n",
                full, rounds, full / (extraction + rawInsert));

    // One changed note, re-indexed through the in-process path.
    const QString changed = root + u'/' + corpus.notes.at(corpus.notes.size() / 2).relativePath;
    QList<double> upserts;
    QList<double> baselines;
    // Every run appends a different line, so the note's content is new each time and grows
    // slightly. Both sides then work on the same state of the file.
    for (int run = 0; run < 50; ++run) {
        QFile file(changed);
        file.open(QIODevice::Append);
        file.write(QByteArray("\nedited line ") + QByteArray::number(run) + '\n');
        // Closing flushes the buffered bytes, so the upsert and the baseline both read the new
        // line.
        file.close();
        // The wait is part of the timing, so the figure covers the finished update and not merely
        // the start of the call.
        upserts.append(timeMilliseconds(
            [&] { mkWaitFor(index->upsertMarkdownFile(changed, root, {})); }));
        baselines.append(timeMilliseconds([&] {
            const QList<ExtractedNote> one{extractNote(changed)};
            // The run number makes a new path each time, ~0 to ~49, beside the unsuffixed row of
            // the full raw insert. Each call is a transaction of its own and prepares its
            // statements again.
            insertRawRows(*raw, {}, one, root, QStringLiteral("~%1").arg(run));
        }));
    }
    std::sort(upserts.begin(), upserts.end());
    std::sort(baselines.begin(), baselines.end());
    // With 50 sorted samples this is index 25, the 26th smallest. Sorting also makes the last
    // sample the maximum.
    const double upsertP50 = upserts.at(upserts.size() / 2);
    const double baselineP50 = baselines.at(baselines.size() / 2);
    std::printf("one note:    p50 %.2f ms, max %.2f ms; baseline p50 %.2f ms; ratio %.2f "
                "(goal <= 3)\n",
                upsertP50, upserts.last(), baselineP50, upsertP50 / baselineP50);

    WorkspaceIndexSyncStats unchanged;
    // The loop above upserted each edit it made, so none is left over for this sync to pick up.
    const double again = timeMilliseconds([&] { index->syncDirectorySync(root, {}, {}, &unchanged); });
    qint64 checksum = 0;
    const double walk = timeMilliseconds([&] { checksum = plainStatusWalk(root); });
    std::printf("unchanged:   %10.1f ms, commits: %lld; plain status walk %.1f ms; ratio %.2f "
                "(goal <= 1.5)\n",
                again, static_cast<long long>(unchanged.commits), walk, again / walk);

    // The index is closed before another connection changes its file, and is opened again only for
    // the timing below.
    index.reset();
    qint64 ftsRows = 0;
    {
        MkSqliteDatabase database(indexPath);
        // Removing this marker is all that is done to stage the older index; the full-text rows
        // stay as they are.
        database.exec(QStringLiteral(
            "DELETE FROM search_metadata WHERE key = 'search.fts-row-ids.v1';"));
        MkSqliteStatement count =
            database.prepare(QStringLiteral("SELECT COUNT(*) FROM search_entries_fts;"));
        // Counted here so that the count is not part of the timed opening. The connection closes
        // at the end of the block, before the index opens the file again.
        ftsRows = count.step() ? count.columnInt64(0) : 0;
    }
    // The figure includes the ordinary cost of opening the index as well as moving the rows.
    const double rekey = timeMilliseconds([&] { index = SearchIndex::openAtPath(indexPath); });
    std::printf("re-keying:   %10.1f ms for %lld full-text rows (once per older index)\n", rekey,
                static_cast<long long>(ftsRows));
    return checksum < 0 ? 1 : 0;
}
