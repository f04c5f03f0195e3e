// The review session's note reads and ratings on a 1 MB note of 500 cards and a 10 KB note of 5.
// Over a custom recall every card is shown (one read of its note) and revealed (two reads); the
// time per read is set against one QFile::readAll plus one compare of the bytes with the text
// last read, the least a read that must notice a change can do (goal: at most 1.5). The session
// must parse each note once ("parses: 1"). Per rating of a scheduled review the time is set
// against readAll + CardParser::parseSnapshot + MkSafeFileOperations::replaceString of the same
// bytes (goal: at most 2). Prints milliseconds and the ratios; a plain program.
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

    double baselineMs = 0;
    for (qint64 round = 0; round < rated; ++round) {
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        const SrsCardSourceSnapshot snapshot = CardParser::parseSnapshot(text, relative);
        mkWaitFor(MkSafeFileOperations::instance().replaceString(path, snapshot.text));
        baselineMs += timer.nsecsElapsed() / 1e6;
    }
    const double baseline = baselineMs / static_cast<double>(rated);
    std::printf("%-6s rating: %lld ratings, %.3f ms per rating, baseline %.3f ms, ratio %.2f\n",
                shape.name, static_cast<long long>(rated), perRating, baseline,
                perRating / baseline);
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
