// The review answer editor over a card near the end of a 10 MB note (the huge-note generator's)
// and over the same card in a note of 10 blocks.
// - Presentation: from the session showing the card (its read and parse of the note, as when a
//   review starts) to the editor's answer being ready to show. The work the whole note needs,
//   one QFile::readAll and one CardParser::parseMarkdown of it, is measured alone; goal:
//   10 MB <= 1.5 x (10 blocks + that work).
// - Saving: one edit of the answer saved into the note through a review session. The work on
//   the whole note is one MkSafeFileOperations::replaceString with a verification that reads and
//   compares the file, plus one CardParser::parseSnapshot; goal: 10 MB <= 2 x (10 blocks +
//   that work).
// Prints milliseconds (medians of the runs) and the ratios; a plain program.
// Arguments: [--megabytes M] [--runs N] [--session-read yes|no]. With "no" the editor is not
// handed the session's read of the note and reads and parses it again itself, as it does when
// the note changed since the session read it.
#include "bench/support/mk_huge_note.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_session_view_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QByteArray kCard = "\n\nThe question near the end [?](mk:card:id=lqu5m2o0)\n\n"
                         "The answer of the card, in a few plain words.\n\n";
const QByteArray kTail = "# After the card\n\nA closing paragraph.\n";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void processUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    if (!done()) {
        std::fprintf(stderr, "gave up waiting\n");
        std::exit(1);
    }
}

struct Note
{
    const char *name;
    QString relative;
    QByteArray bytes;
};

class Bench
{
public:
    Bench(const QString &root, const Note &note, bool sessionRead)
        : m_root(root), m_note(note), m_sessionRead(sessionRead)
    {
        writeFile(path(), note.bytes);
        // The queue's cards, as the index hands them; the session reads the note itself.
        m_cards = CardParser::parseMarkdown(QString::fromUtf8(note.bytes), note.relative);
        m_window.resize(800, 600);
        new QVBoxLayout(&m_window);
        m_window.show();
    }

    QString path() const { return m_root + u'/' + m_note.relative; }

    // The session's start to the editor's readiness.
    double present()
    {
        QElapsedTimer timer;
        timer.start();
        m_session.startWithCards(m_cards, ReviewSessionMode::customRecall, m_root);
        if (!m_session.currentCard()) {
            std::fprintf(stderr, "no card in %s\n", m_note.name);
            std::exit(1);
        }
        ReviewCardBackEditor configuration;
        configuration.card = *m_session.currentCard();
        configuration.sourcePath = *m_session.currentCardSourcePath();
        configuration.presented = false;
        configuration.keyEventNormalizer = &m_normalizer;
        configuration.onSaveSource = [this](SrsCardSourceEdit edit) {
            return m_session.saveCurrentCardSource(std::move(edit));
        };
        // As the card view hands it: the session has read the note to show the card.
        if (m_sessionRead) {
            configuration.sessionSource = [this](const QString &path) {
                return m_session.unchangedLocalSourceSnapshot(path);
            };
        }
        m_editor = std::make_unique<ReviewCardBackEditorWidget>(configuration, &m_window);
        m_window.layout()->addWidget(m_editor.get());
        processUntil([this] { return m_editor->isAnswerLayoutReady(); });
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!m_editor->pane() || m_editor->errorMessage()) {
            std::fprintf(stderr, "%s: %s\n", m_note.name,
                         qPrintable(m_editor->errorMessage().value_or(QStringLiteral("no pane"))));
            std::exit(1);
        }
        return ms;
    }

    // One edit of the shown answer, saved.
    double save()
    {
        m_editor->enterEditMode();
        MkDocumentPaneController &pane = *m_editor->pane();
        MkDocumentEditor &editor = *pane.editor();
        // The answer's block: the one after the card line, which follows the verbatim block.
        MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
        for (int step = 0; step < 2 && block; ++step) {
            block = nextTopBlockNode(*block);
        }
        editor.document().ensureNodeMaterialized(*block);
        editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
        pane.executeCommand(InsertTextCommand(QStringLiteral("x")));
        QElapsedTimer timer;
        timer.start();
        const bool saved = mkWaitFor(m_editor->saveIfDirty());
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!saved || m_editor->isDirty()) {
            std::fprintf(stderr, "%s: the save failed: %s\n", m_note.name,
                         qPrintable(m_editor->errorMessage().value_or(QString())));
            std::exit(1);
        }
        return ms;
    }

    void close()
    {
        m_editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    QString m_root;
    Note m_note;
    bool m_sessionRead = true;
    QList<SrsCard> m_cards;
    ReviewSessionViewModel m_session;
    MkKeyEventNormalizer m_normalizer;
    QWidget m_window;
    std::unique_ptr<ReviewCardBackEditorWidget> m_editor;
};

double readAndParseMs(const QString &path, const QString &relative)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    const QList<SrsCard> cards = CardParser::parseMarkdown(text, relative);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (cards.isEmpty()) {
        std::fprintf(stderr, "the baseline found no card\n");
    }
    return ms;
}

double replaceAndParseMs(const QString &path, const QString &relative)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString before = QString::fromUtf8(file.readAll());
    file.close();
    const QString after = before + QStringLiteral("x");
    QElapsedTimer timer;
    timer.start();
    const bool written = mkWaitFor(MkSafeFileOperations::instance().replaceString(
        path, after, [path, before]() -> QCoro::Task<bool> {
            QFile current(path);
            co_return current.open(QIODevice::ReadOnly)
                && QString::fromUtf8(current.readAll()) == before;
        }));
    const SrsCardSourceSnapshot snapshot = CardParser::parseSnapshot(after, relative);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!written || snapshot.cards.isEmpty()) {
        std::fprintf(stderr, "the save baseline failed\n");
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    double megabytes = 10;
    int runs = 5;
    bool sessionRead = true;
    const QStringList arguments = application.arguments();
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QLatin1String("--megabytes")) {
            megabytes = arguments[index + 1].toDouble();
        } else if (arguments[index] == QLatin1String("--runs")) {
            runs = std::max(1, arguments[index + 1].toInt());
        } else if (arguments[index] == QLatin1String("--session-read")) {
            sessionRead = arguments[index + 1] != QLatin1String("no");
        } else {
            std::fprintf(stderr, "usage: review_answer_editor_bench [--megabytes M] [--runs N] "
                                 "[--session-read yes|no]\n");
            return 2;
        }
    }
    QTemporaryDir root;
    MkHugeNoteOptions huge;
    huge.bytes = qsizetype(megabytes * 1024 * 1024);
    MkHugeNoteOptions small;
    small.blocks = 10;
    const Note notes[] = {
        {"10-block", QStringLiteral("small.md"), mkGenerateHugeNote(small) + kCard + kTail},
        {"huge", QStringLiteral("huge.md"), mkGenerateHugeNote(huge) + kCard + kTail},
    };

    std::printf("the session's read of the note handed to the editor: %s\n", sessionRead ? "yes" : "no");
    double presentMs[2] = {};
    double saveMs[2] = {};
    double readParseMs = 0;
    double replaceParseMs = 0;
    for (int which = 0; which < 2; ++which) {
        std::vector<double> presents;
        std::vector<double> saves;
        std::vector<double> reads;
        std::vector<double> replaces;
        for (int run = 0; run < runs; ++run) {
            Bench bench(root.path(), notes[which], sessionRead);
            presents.push_back(bench.present());
            saves.push_back(bench.save());
            bench.close();
            if (which == 1) {
                reads.push_back(readAndParseMs(bench.path(), notes[which].relative));
                replaces.push_back(replaceAndParseMs(bench.path(), notes[which].relative));
            }
        }
        presentMs[which] = median(presents);
        saveMs[which] = median(saves);
        if (which == 1) {
            readParseMs = median(reads);
            replaceParseMs = median(replaces);
        }
        std::printf("%-8s note (%.1f MB): presentation %.1f ms, save %.1f ms\n", notes[which].name,
                    notes[which].bytes.size() / 1048576.0, presentMs[which], saveMs[which]);
    }
    const double presentBaseline = presentMs[0] + readParseMs;
    const double saveBaseline = saveMs[0] + replaceParseMs;
    std::printf("presentation (session start to answer ready): huge %.1f ms against 10-block %.1f + readAll and parseMarkdown "
                "%.1f = %.1f ms, ratio %.2f (goal <= 1.5)\n",
                presentMs[1], presentMs[0], readParseMs, presentBaseline,
                presentMs[1] / presentBaseline);
    std::printf("save: huge %.1f ms against 10-block %.1f + replaceString with verification and "
                "parseSnapshot %.1f = %.1f ms, ratio %.2f (goal <= 2)\n",
                saveMs[1], saveMs[0], replaceParseMs, saveBaseline, saveMs[1] / saveBaseline);
    return 0;
}
