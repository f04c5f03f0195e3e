// The full-text query and the file-name search over a generated workspace.
//
// search_query_bench [--notes N] [--seed S] [--runs R]
//
// Builds an index of N generated notes (default 10,000) through upsertMarkdownContentBatch, then
// times, per query kind and overall (p50 and p95 of R runs each, default 40):
//   query    SearchIndex::query: the MATCH with snippets, the join, bm25 order, processing;
//   ranked   the same MATCH, bm25 order and limit selecting only entry_id (goal: query ≤ 1.5 ×);
//   floor    the unordered MATCH, every matching row: what FTS5 itself costs;
//   bm25()   the query's statement written with ORDER BY bm25(...) instead of FTS5's rank
//            column, stepped without processing: SQLite then makes the snippets of every match
//            before it sorts, which is why the query orders by rank.
// Then the file-name search p50 over the same entries beside scoring the same candidates from
// an in-memory list (goal ≤ 3 ×). All figures come from the same run.
#include "bench/support/mk_note_corpus.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_index.h"
#include "search/queries/mk_file_system_search.h"
#include "search/queries/mk_search_fts_query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Only a prefix for the paths handed to the index. The notes are passed in as text and are not
// written to disk here; the temporary folder is for the database.
const QString kRoot = QStringLiteral("/workspace");

struct QueryKind
{
    const char *label;
    QString text;
};

// Collects timings for one query kind, or pooled over several.
struct Samples
{
    QList<double> microseconds;

    void add(double value) { microseconds.append(value); }
    // Sorts a copy, so the samples stay in the order they were taken. With 40 samples p50 reads
    // index 20 and p95 index 38; the upper bound keeps a fraction of 1 inside the list. At least
    // one sample is required, which main ensures by refusing fewer than one run.
    double percentile(double fraction) const
    {
        QList<double> sorted = microseconds;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype index =
            std::min<qsizetype>(sorted.size() - 1, qsizetype(fraction * double(sorted.size())));
        return sorted.at(index);
    }
    double p50() const { return percentile(0.5); }
    double p95() const { return percentile(0.95); }
};

double timeMicroseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1000.0;
}

// SQLite produces rows as the statement is stepped, so running to the end is what makes the query
// do its work. No column is read, and callers that only want the timing ignore the count.
qsizetype stepAll(MkSqliteStatement &statement)
{
    qsizetype rows = 0;
    while (statement.step()) {
        ++rows;
    }
    return rows;
}

// Returns the value after the first occurrence of the name, or the fallback when it is missing or
// has nothing after it. Text that is not a number gives 0, which main then rejects for the notes
// and the runs.
long long argument(int argc, char **argv, const char *name, long long fallback)
{
    for (int index = 1; index + 1 < argc; ++index) {
        if (qstrcmp(argv[index], name) == 0) {
            return QByteArray(argv[index + 1]).toLongLong();
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const qsizetype noteCount = argument(argc, argv, "--notes", 10'000);
    const quint64 seed = quint64(argument(argc, argv, "--seed", 1));
    const int runs = int(argument(argc, argv, "--runs", 40));
    // Declared before the index and the second connection, so the folder is removed only after
    // both have been destroyed.
    QTemporaryDir folder;
    // An empty corpus would leave nothing to search, and without runs there would be no sample for
    // the percentiles.
    if (!folder.isValid() || noteCount < 1 || runs < 1) {
        std::fprintf(stderr, "usage: search_query_bench [--notes N] [--seed S] [--runs R]\n");
        return 1;
    }

    const MkNoteCorpus corpus = mkGenerateNoteCorpus({noteCount, seed});
    qsizetype corpusBytes = 0;
    for (const MkGeneratedNote &note : corpus.notes) {
        // Counts UTF-8 bytes for the size printed below, since a QString's own length is in UTF-16
        // units.
        corpusBytes += note.markdown.toUtf8().size();
    }
    const QString databasePath = folder.filePath(SearchIndex::kDatabaseFileName);
    std::unique_ptr<SearchIndex> index = SearchIndex::openAtPath(databasePath);
    // A fixed time instead of the current one, so repeated runs with the same seed store the same
    // dates. Each note adds its position in seconds and so gets a time of its own.
    const MkDateTime modifiedAt = MkDateTime::fromMillisecondsSinceEpoch(1'714'000'000'000, true);
    const double buildMicroseconds = timeMicroseconds([&] {
        for (const QString &path : corpus.folders) {
            index->upsertFolder(kRoot + u'/' + path, modifiedAt, 0, kRoot);
        }
        // Notes go in 500 at a time, with a shorter last batch: 1,234 notes make batches of 500,
        // 500 and 234. The inner bound takes the smaller of the batch end and the corpus end.
        constexpr qsizetype kBatch = 500;
        for (qsizetype start = 0; start < corpus.notes.size(); start += kBatch) {
            QList<SearchMarkdownFile> batch;
            for (qsizetype at = start; at < std::min(start + kBatch, corpus.notes.size()); ++at) {
                const MkGeneratedNote &note = corpus.notes.at(at);
                // The fields are filled by position, so this order must match that of
                // SearchMarkdownFile.
                batch.append({note.markdown, modifiedAt.addSeconds(at), kRoot + u'/' + note.relativePath,
                              kRoot, note.markdown.size()});
            }
            index->upsertMarkdownContentBatch(batch);
        }
    });
    std::printf("index: %lld notes, %.1f MB, %lld folders, built in %.0f ms\n",
                static_cast<long long>(noteCount), double(corpusBytes) / 1e6,
                static_cast<long long>(corpus.folders.size()), buildMicroseconds / 1000.0);

    // A second connection for the comparison statements, as a reader beside the index.
    MkSqliteDatabase raw(databasePath);
    // The numbers after the table name are weights, applied to the table's columns from left to
    // right, so a change to the columns must be carried over here. FTS5 gives better matches a
    // lower bm25 value, and the plain ascending order therefore puts the best first.
    const QString ranked = QStringLiteral(
        "SELECT search_entries_fts.entry_id FROM search_entries_fts "
        "WHERE search_entries_fts MATCH ? "
        "ORDER BY bm25(search_entries_fts, 5.0, 5.0, 5.0, 4.0, 7.0, 5.0, 1.0) LIMIT 480;");
    // Uses the same weights and limit as the ranked statement, so the two differ by the join, the
    // extra columns and the snippets. Each snippet call names a column counted from 0, the markers
    // around a hit, the text for omitted parts and a limit of 18 tokens.
    const QString literal = QStringLiteral(
        "SELECT search_entries.path, search_entries.type, search_entries.parent_path, "
        "search_entries.entry_name, search_entries_fts.row_kind, search_entries_fts.block_index, "
        "snippet(search_entries_fts, 3, '[[[', ']]]', '...', 18), "
        "snippet(search_entries_fts, 4, '[[[', ']]]', '...', 18), "
        "snippet(search_entries_fts, 5, '[[[', ']]]', '...', 18), "
        "snippet(search_entries_fts, 6, '[[[', ']]]', '...', 18) "
        "FROM search_entries_fts "
        "JOIN search_entries ON search_entries.id = search_entries_fts.entry_id "
        "WHERE search_entries_fts MATCH ? "
        "ORDER BY bm25(search_entries_fts, 5.0, 5.0, 5.0, 4.0, 7.0, 5.0, 1.0) LIMIT 480;");
    // Has neither an order nor a limit, so stepping it also gives the full number of matching
    // rows, which the other two statements cut off at 480.
    const QString floor = QStringLiteral(
        "SELECT rowid FROM search_entries_fts WHERE search_entries_fts MATCH ?;");

    const QList<QueryKind> kinds = {
        {"common word", QStringLiteral("project")},
        {"rare word", QStringLiteral("quokka")},
        {"prefix", QStringLiteral("pl*")},
        {"scope", QStringLiteral("budget in Projects")},
        {"quoted phrase", QStringLiteral("\"weekly review\"")},
        {"e-mail", QStringLiteral("e-mail")},
    };
    std::printf("\n%-14s %8s %8s | %8s %8s | %8s %8s | %6s %6s | %7s %7s | %8s\n", "full-text",
                "p50 µs", "p95 µs", "ranked", "p95", "floor", "p95", "×50", "×95", "matches",
                "results", "bm25()");
    Samples allQuery;
    Samples allRanked;
    Samples allFloor;
    Samples allLiteral;
    for (const QueryKind &kind : kinds) {
        // The comparison statements are given the finished MATCH expression, while the index gets
        // the text as typed. The expression is built once, outside the timings of those
        // statements.
        const QString expression = buildFtsQuery(kind.text).value_or(QString());
        Samples query;
        Samples rankedOnly;
        Samples floorOnly;
        Samples literalOrder;
        qsizetype matches = 0;
        qsizetype results = 0;
        // The four variants take turns within each run, so a slow spell of the machine falls on
        // all of them and not on one alone.
        for (int run = 0; run < runs; ++run) {
            query.add(timeMicroseconds([&] { results = index->query(kind.text).size(); }));
            // Preparing and binding are inside the timing, so each comparison pays for compiling
            // its statement on every run.
            rankedOnly.add(timeMicroseconds([&] {
                MkSqliteStatement statement = raw.prepare(ranked);
                statement.bindText(1, expression);
                stepAll(statement);
            }));
            floorOnly.add(timeMicroseconds([&] {
                MkSqliteStatement statement = raw.prepare(floor);
                statement.bindText(1, expression);
                matches = stepAll(statement);
            }));
            literalOrder.add(timeMicroseconds([&] {
                MkSqliteStatement statement = raw.prepare(literal);
                statement.bindText(1, expression);
                stepAll(statement);
            }));
        }
        // The overall figures come from all samples together and are not averages of the rows
        // above. With six kinds of 40 runs there are 240 samples, and p50 is the one at index 120
        // after sorting.
        allQuery.microseconds += query.microseconds;
        allRanked.microseconds += rankedOnly.microseconds;
        allFloor.microseconds += floorOnly.microseconds;
        allLiteral.microseconds += literalOrder.microseconds;
        // The ratios divide percentile by percentile: a query p50 of 1,200 µs over a ranked p50 of
        // 1,000 µs prints 1.20.
        std::printf(
            "%-14s %8.0f %8.0f | %8.0f %8.0f | %8.0f %8.0f | %6.2f %6.2f | %7lld %7lld | %8.0f\n",
            kind.label, query.p50(), query.p95(), rankedOnly.p50(), rankedOnly.p95(),
            floorOnly.p50(), floorOnly.p95(), query.p50() / rankedOnly.p50(),
            query.p95() / rankedOnly.p95(), static_cast<long long>(matches),
            static_cast<long long>(results), literalOrder.p50());
    }
    std::printf("%-14s %8.0f %8.0f | %8.0f %8.0f | %8.0f %8.0f | %6.2f %6.2f | (goal ≤ 1.5) | "
                "%8.0f = %.2f ×\n",
                "overall", allQuery.p50(), allQuery.p95(), allRanked.p50(), allRanked.p95(),
                allFloor.p50(), allFloor.p95(), allQuery.p50() / allRanked.p50(),
                allQuery.p95() / allRanked.p95(), allLiteral.p50(),
                allLiteral.p50() / allRanked.p50());

    // The same candidates held in memory: what scoring alone costs.
    QList<FileSystemCandidate> candidates;
    {
        MkSqliteStatement select = raw.prepare(QStringLiteral(
            "SELECT type, path, parent_path, entry_name, extension, size, modified_at "
            "FROM search_entries;"));
        // Loads every entry once, before any timing, so the in-memory figure leaves out reading
        // the table. The column numbers follow the SELECT list, where the size comes before the
        // modification time.
        while (select.step()) {
            FileSystemCandidate candidate;
            candidate.isFolder = select.columnText(0) == u"folder";
            candidate.path = select.columnText(1);
            candidate.parentPath = select.columnText(2);
            candidate.entryName = select.columnText(3);
            candidate.extension = select.columnText(4);
            candidate.size = select.columnInt64(5);
            candidate.modifiedAt = MkDateTime::fromMillisecondsSinceEpoch(select.columnInt64(6));
            candidates.append(candidate);
        }
    }
    // The queries are run against notes and folders alike, as both are among the entries.
    const QStringList fileQueries = {QStringLiteral("plan"), QStringLiteral("pro*"),
                                     QStringLiteral("meeting 2024"), QStringLiteral("*"),
                                     QStringLiteral("review notes")};
    std::printf("\n%-14s %8s %8s %6s %7s   (%lld entries)\n", "file name", "p50 µs", "memory",
                "×", "results", static_cast<long long>(candidates.size()));
    Samples allSearch;
    Samples allMemory;
    for (const QString &text : fileQueries) {
        Samples search;
        Samples memory;
        qsizetype results = 0;
        for (int run = 0; run < runs; ++run) {
            // Both sides get the same text and the same limit of 80 results, and they alternate
            // within a run as above.
            search.add(timeMicroseconds([&] { results = index->searchFiles(text, 80).size(); }));
            memory.add(timeMicroseconds([&] { searchFileSystem(candidates, text, 80); }));
        }
        // Pooled in the same way: five queries of 40 runs give 200 samples for the last line.
        allSearch.microseconds += search.microseconds;
        allMemory.microseconds += memory.microseconds;
        std::printf("%-14s %8.0f %8.0f %6.2f %7lld\n", text.toUtf8().constData(), search.p50(),
                    memory.p50(), search.p50() / memory.p50(), static_cast<long long>(results));
    }
    std::printf("%-14s %8.0f %8.0f %6.2f   (goal ≤ 3)\n", "overall", allSearch.p50(),
                allMemory.p50(), allSearch.p50() / allMemory.p50());
    // The index is disposed of explicitly while the second connection and the temporary folder
    // still exist.
    index->dispose();
    return 0;
}
