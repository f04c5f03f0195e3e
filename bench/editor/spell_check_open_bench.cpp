// spell_check_open_bench: opening 20 generated notes (2-8 KB each) one after another in a
// 1000 x 800 editor view, from their text to the first paint and on until the editor has nothing
// left to run, with spell checking on against the same opens with it off. Every note gets a spell
// checker of its own over the run's one shared US English dictionary, as the application gives
// every editor; with spell checking off it is never loaded. Prints the milliseconds of the 20
// opens, the best of several rounds taken in turns, and the ratio (goal <= 1.2); before them, the
// first round with spell checking on, which also builds the dictionary once for the run.

#include "bench/support/mk_document_host.h"
#include "bench/support/mk_note_corpus.h"
#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "foundation/mk_async.h"
#include "platform/app/mk_app_assets.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double kGoal = 1.2;
constexpr int kRounds = 7;
constexpr int kNotes = 20;
// Frames run after a first paint before the open is taken as never settling.
constexpr int kMaxSettlingFrames = 1000;

struct Opens
{
    double milliseconds = 0;
    qsizetype markedWords = 0;
};

Opens openNotes(MkBenchDocumentHost &host, MkEditorServices &services,
                const QList<MkGeneratedNote> &notes,
                const std::shared_ptr<const MkAppAssets> &assets,
                MkNativeSpellCheckBridge &bridge, bool spellCheck)
{
    Opens opens;
    QElapsedTimer timer;
    timer.start();
    for (const MkGeneratedNote &note : notes) {
        std::unique_ptr<MkDocument> document =
            MkDocument::fromMarkdown(note.markdown, std::nullopt);
        auto service = std::make_shared<MkAssetSpellCheckService>(nullptr, assets, bridge);
        host.open(*document, services, false,
                  MkDocumentSpellChecker{service, [service]() { return service->initialize(); }},
                  spellCheck);
        if (spellCheck && !service->hasDictionary()) {
            // Only while the run's dictionary is first built.
            mkWaitFor(service->initialize());
        }
        host.paint();
        QCoreApplication::sendPostedEvents();
        for (int frame = 0; host.isFrameRequested() && frame < kMaxSettlingFrames; ++frame) {
            host.frame();
            QCoreApplication::sendPostedEvents();
        }
        const MkDocumentRootNodeViewModel &root =
            host.editor().documentViewModel().rootNodeViewModel();
        for (const QString &id : root.spellCheckedNodeIds()) {
            opens.markedWords += root.spellCheckRangesForNode(id).size();
        }
        host.close();
    }
    opens.milliseconds = timer.nsecsElapsed() / 1e6;
    return opens;
}

// Two misspellings in every note, so that the underlines are drawn as well.
QList<MkGeneratedNote> notesWithMisspellings()
{
    QList<MkGeneratedNote> notes = mkGenerateNoteCorpus({.notes = kNotes, .seed = 7}).notes;
    for (MkGeneratedNote &note : notes) {
        note.markdown.replace(QStringLiteral(" the "), QStringLiteral(" teh "));
        note.markdown.append(QStringLiteral("\n\nWe recieve seperate notes.\n"));
    }
    return notes;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = QStringLiteral(MK_HUNSPELL_DICTIONARY_DIR);
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setFile(MkAssetSpellCheckService::affixAssetPath(), folder + "/en_US.aff");
    assets->setFile(MkAssetSpellCheckService::dictionaryAssetPath(), folder + "/en_US.dic");
    MkNativeSpellCheckBridge bridge;
    MkEditorServices services;
    MkBenchDocumentHost host;
    const QList<MkGeneratedNote> notes = notesWithMisspellings();

    const Opens firstOff = openNotes(host, services, notes, assets, bridge, false);
    const Opens firstOn = openNotes(host, services, notes, assets, bridge, true);
    double bestOn = 1e300;
    double bestOff = 1e300;
    qsizetype markedWords = 0;
    // In turns, so that a machine whose load changes moves both sides alike.
    for (int round = 0; round < kRounds; ++round) {
        const Opens on = openNotes(host, services, notes, assets, bridge, true);
        bestOn = std::min(bestOn, on.milliseconds);
        markedWords = on.markedWords;
        const Opens off = openNotes(host, services, notes, assets, bridge, false);
        bestOff = std::min(bestOff, off.milliseconds);
    }

    std::printf("first round (builds the run's one dictionary): spell check on %.1f ms, "
                "off %.1f ms, ratio %.2f\n",
                firstOn.milliseconds, firstOff.milliseconds,
                firstOn.milliseconds / firstOff.milliseconds);
    std::printf("open %d notes, best of %d rounds: spell check on %.1f ms (%lld words marked), "
                "off %.1f ms, ratio %.2f (goal <= %.1f)\n",
                kNotes, kRounds, bestOn, static_cast<long long>(markedWords), bestOff,
                bestOn / bestOff, kGoal);
    const bool met = bestOn / bestOff <= kGoal && markedWords > 0;
    std::printf("%s\n", met ? "goal met" : "goal missed");
    return met ? 0 : 1;
}
