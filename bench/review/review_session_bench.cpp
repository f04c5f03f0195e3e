// The review session's note reads and ratings on a 1 MB note of 500 cards and a 10 KB note of 5.
// Over a custom recall every card is shown (one read of its note) and revealed (two reads); the
// time per read is set against one QFile::readAll plus one compare of the bytes with the text
// last read, the least a read that must notice a change can do (goal: at most 1.5). The session
// must parse each note once ("parses: 1"). A rating of a scheduled review finds the note as the
// session last read it, writes it and shows the next card, without parsing it again; its time is
// set against the same file work done plainly: readAll and a compare with the held bytes, one
// MkSafeFileOperations::replaceString of the new text whose verification reads and compares the
// file, and readAll and a compare again for the next card (goal: at most 2). The baseline this
// bench printed before, which also parsed the note (CardParser::parseSnapshot) for every
// rating, is printed beside it. Prints milliseconds and the ratios; a plain program.
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/mk_review_session_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct NoteShape
{
    const char *name;
    int cards;
    int answerBytes;
    // Ratings write the whole note safely each time, so a large note rates a sample of cards.
    int ratedCards;
    // Whole recalls of the note, so a small note's reads add up to a measurable time.
    int recallRounds;
};

QByteArray noteOf(const NoteShape &shape)
{
    QByteArray note = "# Cards\n\n";
    const QByteArray sentence = "The answer explains the question in plain words once more. ";
    for (int card = 0; card < shape.cards; ++card) {
        note += "Question number " + QByteArray::number(card) + " [?](mk:card)\n";
        QByteArray answer;
        while (answer.size() < shape.answerBytes) {
            answer += sentence;
        }
        note += answer + "\n\n";
    }
    return note;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

double perReadBaselineMs(const QString &path, int rounds)
{
    QByteArray held;
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        held = file.readAll();
    }
    int same = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        same += file.readAll() == held ? 1 : 0;
    }
    const double ms = timer.nsecsElapsed() / 1e6 / rounds;
    if (same != rounds) {
        std::fprintf(stderr, "the note changed under the baseline\n");
    }
    return ms;
}

void benchRecall(const QString &path, const NoteShape &shape)
{
    ReviewSessionViewModel session;
    qint64 reads = 0;
    qint64 elapsedNs = 0;
    qint64 startNs = 0;
    for (int round = 0; round < shape.recallRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        mkWaitFor(session.startCustomRecall(path));
        startNs += timer.nsecsElapsed();
        reads += session.isShowingCard() ? 1 : 0;
        while (session.isShowingCard()) {
            mkWaitFor(session.revealBack());
            reads += 2;
            mkWaitFor(session.rate(SrsRating::good));
            reads += session.isShowingCard() ? 1 : 0;
        }
        elapsedNs += timer.nsecsElapsed();
    }
    const double perRead = elapsedNs / 1e6 / static_cast<double>(reads);
    std::printf("%-6s recall: the starts (one parse each) take %.0f %% of that time\n", shape.name,
                100.0 * static_cast<double>(startNs) / static_cast<double>(elapsedNs));
    const double baseline = perReadBaselineMs(path, static_cast<int>(reads));
    std::printf("%-6s recall: %lld cards, %lld reads, %.3f ms per read, baseline %.3f ms, "
                "ratio %.2f, parses: %lld\n",
                shape.name, static_cast<long long>(session.reviewedCount()),
                static_cast<long long>(reads), perRead, baseline, perRead / baseline,
                static_cast<long long>(session.localSnapshotParseCount()));
}

void benchRatings(const QString &root, const QString &relative, const NoteShape &shape)
{
    const QString path = root + u'/' + relative;
    ReviewSessionViewModel session;
    const QList<SrsCard> cards =
        CardParser::parseMarkdown(*CardParser::readUtf8File(path), relative);
    session.startWithCards(cards.mid(0, shape.ratedCards), ReviewSessionMode::scheduled, root);
    qint64 rated = 0;
    double ratingMs = 0;
    while (session.isShowingCard()) {
        mkWaitFor(session.revealBack());
        QElapsedTimer timer;
        timer.start();
        mkWaitFor(session.rate(SrsRating::good));
        ratingMs += timer.nsecsElapsed() / 1e6;
        ++rated;
    }
    if (rated == 0) {
        std::fprintf(stderr, "nothing was rated\n");
        return;
    }
    const double perRating = ratingMs / static_cast<double>(rated);

    const auto readAllOf = [&path] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    double baselineMs = 0;
    double parsingBaselineMs = 0;
    int unchanged = 0;
    for (qint64 round = 0; round < rated; ++round) {
        const QByteArray held = readAllOf();
        const QString heldText = QString::fromUtf8(held);
        // A rating rewrites a line of the card: the text grows by a few bytes.
        const QString written = heldText + QStringLiteral("\n");
        const QByteArray writtenBytes = written.toUtf8();
        QElapsedTimer timer;
        timer.start();
        unchanged += readAllOf() == held ? 1 : 0;
        mkWaitFor(MkSafeFileOperations::instance().replaceString(
            path, written, [&readAllOf, &held]() -> QCoro::Task<bool> { co_return readAllOf() == held; }));
        unchanged += readAllOf() == writtenBytes ? 1 : 0;
        baselineMs += timer.nsecsElapsed() / 1e6;
        // Put the note back for the next round.
        writeFile(path, held);

        QElapsedTimer parsing;
        parsing.start();
        const QString text = QString::fromUtf8(readAllOf());
        const SrsCardSourceSnapshot snapshot = CardParser::parseSnapshot(text, relative);
        mkWaitFor(MkSafeFileOperations::instance().replaceString(path, snapshot.text));
        parsingBaselineMs += parsing.nsecsElapsed() / 1e6;
    }
    if (unchanged != 2 * rated) {
        std::fprintf(stderr, "the baseline's note changed under it\n");
    }
    const double baseline = baselineMs / static_cast<double>(rated);
    const double parsingBaseline = parsingBaselineMs / static_cast<double>(rated);
    std::printf("%-6s rating: %lld ratings, %.3f ms per rating, baseline (check, safe write, next read) %.3f ms, "
                "ratio %.2f (goal <= 2); with a parse per rating %.3f ms, ratio %.2f\n",
                shape.name, static_cast<long long>(rated), perRating, baseline, perRating / baseline,
                parsingBaseline, perRating / parsingBaseline);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // --reads: only the reads of the small note, many more rounds of them, for a profiler.
    const bool readsOnly = application.arguments().contains(QStringLiteral("--reads"));
    QTemporaryDir root;
    const NoteShape shapes[] = {
        {"1 MB", 500, 2'000, 50, 1},
        {"10 KB", 5, 2'000, 5, 200},
    };
    for (NoteShape shape : shapes) {
        if (readsOnly) {
            if (shape.cards > 5) {
                continue;
            }
            shape.recallRounds *= 50;
        }
        const QString relative = QStringLiteral("%1-cards.md").arg(shape.cards);
        const QString path = root.filePath(relative);
        const QByteArray note = noteOf(shape);
        writeFile(path, note);
        std::printf("%-6s note: %lld bytes, %d cards\n", shape.name,
                    static_cast<long long>(note.size()), shape.cards);
        benchRecall(path, shape);
        if (!readsOnly) {
            benchRatings(root.path(), relative, shape);
        }
    }
    return 0;
}
