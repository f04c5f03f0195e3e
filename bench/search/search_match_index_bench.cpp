// The find bar's match index on generated notes of 1 KB, 100 KB and 10 MB: 100 top blocks per
// section and a match in every tenth block. Times activating the middle match and one
// reconciliation after an edit of the active block (the six calls of the search model), against
// walking the ordered snapshot to the same position, measured in the same run. Prints
// microseconds per call and each figure's ratio to that baseline.
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view_model/mk_search_match_index.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kBlocksPerSection = 100;
// An estimate used to turn a note's size into a number of blocks; the text itself is not measured.
constexpr int kBlockBytes = 100;

struct Note
{
    std::shared_ptr<MkDocumentRootNode> root;
    QList<MkSearchMatch> matches;
};

// Builds the tree and its matches directly, without parsing or searching. 100 KB gives 102,400 /
// 100 = 1,024 blocks in 11 sections, the last with 24, and 103 matches, since blocks 0, 10 and so
// on up to 1020 are matched.
Note generateNote(qsizetype bytes)
{
    const QString text = QStringLiteral("A paragraph of a generated note with a needle in some of "
                                        "its blocks and filler words up to one hundred.");
    // The division rounds down, so 1 KB gives 10 blocks. The lower bound of 1 means that even a
    // tiny size has a block, and with it a match in block 0.
    const qsizetype blockCount = std::max<qsizetype>(1, bytes / kBlockBytes);
    QList<MkNode::Ptr> sections;
    QList<MkNode::Ptr> blocks;
    Note note;
    QList<MkNode::Ptr> matchedBlocks;
    for (qsizetype index = 0; index < blockCount; ++index) {
        auto block = std::make_shared<MkParagraphNode>(QStringLiteral("block-%1").arg(index), text);
        if (index % 10 == 0) {
            // Has to come before the block is moved into the list below, which leaves the local
            // pointer empty.
            matchedBlocks.append(block);
        }
        blocks.append(std::move(block));
        // Closes a section when it is full or when the blocks run out, so a shorter last section
        // is not lost.
        if (blocks.size() == kBlocksPerSection || index + 1 == blockCount) {
            sections.append(std::make_shared<MkSectionNode>(
                QStringLiteral("section-%1").arg(sections.size()), blocks));
            blocks.clear();
        }
    }
    note.root = MkDocumentRootNode::create(sections, QStringLiteral("root"));
    for (const auto &block : matchedBlocks) {
        // Follows the order in which the blocks were made, so the matches are in document order,
        // one to a block.
        note.matches.append(MkSearchMatch(block, {}, DocumentTextRange(40, 46)));
    }
    return note;
}

// Reads the clock only before and after the whole loop and returns the mean, which spreads the
// cost of the clock over all calls. The repetitions must be above zero.
template <typename Work>
double microsecondsPerCall(int repetitions, Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        work();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count() / repetitions;
}

} // namespace

int main()
{
    const std::vector<std::pair<const char *, qsizetype>> sizes{
        {"1 KB", 1024}, {"100 KB", 100 * 1024}, {"10 MB", 10 * 1024 * 1024}};
    std::printf("%-8s %8s %14s %14s %16s %10s %10s\n", "note", "matches", "snapshot us",
                "activate us", "reconcile us", "act/base", "rec/base");
    for (const auto &[name, bytes] : sizes) {
        const Note note = generateNote(bytes);
        MkSearchMatchIndex index(note.root);
        index.replaceAll(note.matches, 0);
        const qsizetype middle = index.totalCount() / 2;
        // The baseline builds a whole snapshot on every call, so the largest note gets fewer
        // repetitions.
        const int repetitions = bytes > 1024 * 1024 ? 50 : 2000;

        // Writing each result to a volatile keeps the compiler from dropping the measured work.
        volatile qsizetype sink = 0;
        // Creates the ordered list anew on each call and reads a single match from it.
        const double baseline = microsecondsPerCall(repetitions, [&] {
            const QList<MkSearchMatch> snapshot = index.createOrderedSnapshot();
            sink = sink + snapshot.at(middle).range().contentStart();
        });
        const double activation = microsecondsPerCall(repetitions, [&] {
            index.setActiveIndex(middle);
            sink = sink + index.activeIndex();
        });

        // The active block is edited: its match moves back and forth by one character.
        index.setActiveIndex(middle);
        // Needs an active match; the smallest note still has one, with its middle at index 0.
        const MkNode::Ptr edited = index.activeMatch()->topBlock();
        const QList<MkSearchMatch> shifted{MkSearchMatch(edited, {}, DocumentTextRange(41, 47))};
        const QList<MkSearchMatch> original{MkSearchMatch(edited, {}, DocumentTextRange(40, 46))};
        // An empty set, as the simulated edit neither deletes blocks nor changes the structure.
        // The calls that take it are still timed.
        const MkOrderedIdSet none;
        int round = 0;
        const double reconciliation = microsecondsPerCall(repetitions, [&] {
            // The active match and its index are saved before the block's matches are replaced,
            // because restoreActiveMatch needs them afterwards.
            const std::optional<MkSearchMatch> previous = index.activeMatch();
            const qsizetype previousIndex = index.activeIndex();
            index.beginIncrementalReconciliation();
            index.removeDeletedTopBlocks(none);
            // Odd calls put in the shifted match and even calls the original, so every call makes
            // a real change. One match replaces one match, and the total stays the same.
            index.replaceTopBlockMatches(edited, (++round % 2) ? shifted : original);
            index.reconcileStructure(none);
            index.restoreActiveMatch(previous, previousIndex);
            index.endIncrementalReconciliation();
            sink = sink + index.activeIndex();
        });
        // As the edit keeps the number and order of the matches, the active index must be back at
        // the middle. If it is not, the timings are not printed for this note and the run fails.
        if (index.activeIndex() != middle) {
            std::fprintf(stderr, "the active match moved: %lld\n",
                         static_cast<long long>(index.activeIndex()));
            return 1;
        }
        std::printf("%-8s %8lld %14.2f %14.2f %16.2f %10.3f %10.3f\n", name,
                    static_cast<long long>(index.totalCount()), baseline, activation,
                    reconciliation, activation / baseline, reconciliation / baseline);
    }
    return 0;
}
