// The cost of a full save of an open note: the semantic snapshot with its cards, the capture,
// the conditional write through the open-file monitor (verification read, temporary sibling,
// the read under the lease, the atomic replacement) and the adoption of the saved state, against
// a plain QSaveFile write plus a SHA-256 of the same bytes, measured in the same run. Prints
// milliseconds (cold run and median of five warm runs) for notes of 100 KB, 1 MB and 10 MB and
// the ratio of the medians; the goal is at most 2.5. With --shape tables each size is measured for
// the editor benchmarks' note of tables (40 rows of 5 cells each), the character typed before
// each save going into a cell of its middle table, and then for a note of paragraphs of the same
// number of bytes, so that the two ratios come from the same run.
#include "bench/support/mk_timed_runs.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>

#include "bench/support/mk_huge_note.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Paragraphs of words with a question-and-answer card every twentieth paragraph.
QString noteOfSize(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 200);
    for (int paragraph = 0; text.size() < bytes; ++paragraph) {
        if (paragraph % 20 == 0) {
            text += QStringLiteral("What is item %1?\n\nIt is the item numbered %1.\n\n")
                        .arg(paragraph);
        } else {
            text += QStringLiteral("Paragraph %1 of a long note, with a few words to read.\n\n")
                        .arg(paragraph);
        }
    }
    text.truncate(bytes);
    return text;
}

// The generator stops after the table that reaches the size, so the note ends with a whole one.
QString tablesOfSize(qsizetype bytes)
{
    return QString::fromUtf8(
        mkGenerateHugeNote({.bytes = bytes, .shape = MkHugeNoteShape::Tables}));
}

bool plainSaveAndHash(const QString &path, const QByteArray &bytes)
{
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size() || !save.commit()) {
        return false;
    }
    return !QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).isEmpty();
}

// Where a keystroke goes: the start of the first block, or the first cell of the middle table's
// first body row.
DocumentPosition typingPosition(MkDocument &document, bool inTable)
{
    MkNode::Ptr block = firstTopBlockNodeIn(*document.root());
    if (inTable) {
        QList<MkNode::Ptr> tables;
        for (MkNode::Ptr next = block; next; next = nextTopBlockNode(*next)) {
            if (next->nodeKind() == MkNodeKind::Table) {
                tables.append(next);
            }
        }
        if (!tables.isEmpty()) {
            const MkNode::Ptr table = tables.at(tables.size() / 2);
            document.ensureNodeMaterialized(*table);
            if (table->childCount() > 1 && table->childAt(1)->childCount() > 0) {
                return DocumentPosition(table->childAt(1)->childAt(0), TextNodePosition(0));
            }
        }
    }
    document.ensureNodeMaterialized(*block);
    return DocumentPosition(block, TextNodePosition(0));
}

void typeOneCharacter(MkDocumentPaneController &pane, bool inTable)
{
    MkDocumentEditor &editor = *pane.editor();
    editor.documentViewModel().moveCaretToPosition(typingPosition(editor.document(), inTable));
    pane.executeCommand(InsertTextCommand(QStringLiteral("x")));
}

struct SaveFigures
{
    MkTimedRuns saves;
    MkTimedRuns plain;
};

// Saves the note after a keystroke, five times over, beside QSaveFile and SHA-256 of the same
// number of bytes; none when a save failed or wrote other bytes than the note's.
std::optional<SaveFigures> measureSaves(MkEditorServices &services, MkManualTimerFactory &timers,
                                        const QString &text, const QString &path,
                                        const QString &plainPath, bool inTable)
{
    QFile seed(path);
    if (!seed.open(QIODevice::WriteOnly) || seed.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return std::nullopt;
    }
    seed.close();

    MkDocumentPaneController pane(services, std::nullopt, timers);
    mkWaitFor(pane.openMarkdownFileAtPath(path));
    typeOneCharacter(pane, inTable);
    bool allSaved = true;
    QByteArray lastSaved;
    const MkTimedRuns saves = mkTimeRuns(
        [&] {
            const std::optional<MkMarkdownSemanticSnapshot> semantics =
                pane.completeMarkdownSemantics(std::nullopt, true);
            const MkDocumentSaveAttempt attempt = pane.captureSaveAttempt(semantics);
            allSaved = mkWaitFor(pane.saveSourceFile(attempt)) && !pane.isDirty() && allSaved;
            lastSaved = attempt.source.toUtf8();
        },
        [&] { typeOneCharacter(pane, inTable); });

    int plainRuns = 0;
    bool allPlain = true;
    const MkTimedRuns plain = mkTimeRuns([&] {
        // The bytes of a note of the same size as the saved one, encoded as the save does.
        const QByteArray bytes = (text + QString(++plainRuns, u'x')).toUtf8();
        allPlain = plainSaveAndHash(plainPath, bytes) && allPlain;
    });
    QFile saved(path);
    const bool savedMatches = saved.open(QIODevice::ReadOnly) && saved.readAll() == lastSaved;
    // The last save holds the six characters typed before it, side by side.
    const QByteArray typedRun(6, 'x');
    const bool typed = lastSaved.contains(typedRun) && !text.toUtf8().contains(typedRun);
    if (!allSaved || !allPlain || !savedMatches || !typed) {
        std::fprintf(stderr, "a save failed or lost a typed character\n");
        return std::nullopt;
    }
    return SaveFigures{saves, plain};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    bool tables = false;
    for (int index = 1; index < argc; ++index) {
        const QByteArray argument(argv[index]);
        if (argument == "--shape" && index + 1 < argc
            && (QByteArray(argv[index + 1]) == "tables" || QByteArray(argv[index + 1]) == "plain")) {
            tables = QByteArray(argv[++index]) == "tables";
        } else {
            std::fprintf(stderr, "usage: note_save [--shape plain|tables]\n");
            return 2;
        }
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The debounced verification after the folder's events is not part of a save.
    MkManualClock clock;
    MkManualTimerFactory timers(clock);
    MkEditorServices services;

    std::printf("%-8s %-7s %26s %26s %8s\n", "size", "note", "pane save ms",
                "QSaveFile+SHA-256 ms", "ratio");
    for (const qsizetype kilobytes : {100, 1024, 10240}) {
        QList<std::pair<const char *, QString>> notes;
        if (tables) {
            const QString tablesText = tablesOfSize(kilobytes * 1024);
            notes.append({"tables", tablesText});
            notes.append({"plain", noteOfSize(tablesText.toUtf8().size())});
        } else {
            notes.append({"plain", noteOfSize(kilobytes * 1024)});
        }
        for (const auto &[label, text] : notes) {
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(label)).arg(kilobytes);
            const std::optional<SaveFigures> figures = measureSaves(
                services, timers, text, folder.filePath(name + QStringLiteral(".md")),
                folder.filePath(name + QStringLiteral("-bytes.md")),
                label == std::string_view("tables"));
            if (!figures) {
                return 1;
            }
            std::printf("%5lld KB %-7s %11.2f cold %8.2f %11.2f cold %8.2f %8.2f\n",
                        static_cast<long long>(kilobytes), label, figures->saves.coldMilliseconds,
                        figures->saves.medianMilliseconds, figures->plain.coldMilliseconds,
                        figures->plain.medianMilliseconds,
                        figures->saves.medianMilliseconds / figures->plain.medianMilliseconds);
        }
    }
    return 0;
}
