/*
 * Builds the document, the view model over it and the fake spell checker that the view model tests
 * work with. A test opens Markdown or two assembled sections, may switch spell check on and let
 * the load coroutine run through the event loop, then reads the marks back from the root view
 * model. Tests and checker share the service and control objects, so a test can count calls and
 * hold or fail a load from outside.
 */
#include "editor/mk_editor/view_model/mk_document_view_model_test_fixture.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_test_support.h"
#include "foundation/mk_exceptions.h"

#include <QCoroFuture>
#include <QCoreApplication>
#include <QRegularExpression>

// The fixture compiles once, its coroutine with it, for both of its test sources.

QList<MkSpellCheckRange> DocumentViewModelTest::CountingSpellService::check(const QString &text) const
{
    ++checkCalls;
    QList<MkSpellCheckRange> ranges;
    // An apostrophe belongs to a word, a digit ends it. In "first teh" the second match runs from
    // 6 to 9, the end being one past the last letter.
    static const QRegularExpression word(QStringLiteral("[A-Za-z']+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (misspelled.contains(match.captured().toLower())) {
            ranges.append(MkSpellCheckRange(
                DocumentTextRange(match.capturedStart(), match.capturedEnd()),
                QStringList{QStringLiteral("fix")}));
        }
    }
    return ranges;
}

MkDocumentSpellChecker
DocumentViewModelTest::fakeChecker(const std::shared_ptr<CountingSpellService> &service,
                                   const std::shared_ptr<LoadControl> &control)
{
    return {service, [control]() -> QCoro::Task<void> {
                // Counted before the wait, so a held load shows in loads but not in finishedLoads.
                // The coroutine reaches control through the closure, which therefore has to
                // outlive a suspended load.
                ++control->loads;
                if (control->pending) {
                    co_await control->pending->future();
                }
                ++control->finishedLoads;
                // Read after the wait, so a test may still set it while the load is held. A
                // failing load has already counted as finished.
                if (control->fail) {
                    throw MkStateException(QStringLiteral("no dictionary"));
                }
            }};
}

void DocumentViewModelTest::settle()
{
    QCoreApplication::processEvents();
}

void DocumentViewModelTest::open(const QString &markdown, MkDocumentScope scope)
{
    document = MkDocument::fromMarkdown(markdown, std::nullopt);
    viewModel = std::make_unique<MkDocumentViewModel>(nullptr, *document, std::move(scope),
                                                      fakeChecker(service, control));
}

QList<MkNode::Ptr> DocumentViewModelTest::topBlocks() const
{
    return mkTopBlocksOf(*document);
}

void DocumentViewModelTest::holdDictionaryLoad()
{
    // Has to happen before the load starts: the coroutine looks at pending once and does not wait
    // when it is empty.
    control->pending.emplace();
    control->pending->start();
}

void DocumentViewModelTest::openWithLoadWaiting()
{
    holdDictionaryLoad();
    open(QStringLiteral("teh"));
    viewModel->setSpellCheckEnabled(true);
    // A failing ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(control->finishedLoads, 0);
}

void DocumentViewModelTest::finishLoad()
{
    // Needs the promise from holdDictionaryLoad, and the count of one below allows a single load
    // per fixture.
    control->pending->finish();
    settle();
    ASSERT_EQ(control->finishedLoads, 1);
}

void DocumentViewModelTest::apply()
{
    viewModel->applyDocumentChanges(document->root()->takeChanges());
}

void DocumentViewModelTest::enableSpellCheck()
{
    viewModel->setSpellCheckEnabled(true);
    settle();
    for (const MkNode::Ptr &block : topBlocks()) {
        viewModel->realizeTopBlock(block);
    }
}

QStringList DocumentViewModelTest::markedWords(const MkNode &node) const
{
    // The cast to a reference throws std::bad_cast for a node that is not a text node.
    const QString text = dynamic_cast<const MkTextNode &>(node).text();
    QStringList words;
    for (const auto &range : root().spellCheckRangesForNode(node.id())) {
        words.append(text.mid(range.range().contentStart(),
                              range.range().contentEnd() - range.range().contentStart()));
    }
    return words;
}

void DocumentViewModelSectionsTest::openSections(
    const std::function<MkDocumentScope(const QList<MkNode::Ptr> &)> &scopeOf)
{
    const auto blocksOf = [](const QString &markdown) {
        // The static list needs no capture and keeps each read document alive after its blocks
        // have moved out.
        source.push_back(MkDocument::fromMarkdown(markdown, std::nullopt));
        QList<MkNode::Ptr> read;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*source.back()->root()); block;
             block = nextTopBlockNode(*block)) {
            read.append(block);
        }
        // Detached in a second pass, because the walk above finds the next block from the current
        // one's place in its tree.
        for (const MkNode::Ptr &block : read) {
            block->removeFromParent();
        }
        return read;
    };
    auto first = std::make_shared<MkSectionNode>(QStringLiteral("sectionOne"),
                                                 blocksOf(QStringLiteral("# One\n\nfirst teh")));
    auto second = std::make_shared<MkSectionNode>(
        QStringLiteral("sectionTwo"), blocksOf(QStringLiteral("# Two\n\nsecond\n\nthird")));
    document = std::make_unique<MkDocument>(
        false, MkDocumentRootNode::create({first, second}, QStringLiteral("root")), std::nullopt);
    blocks = topBlocks();
    viewModel = std::make_unique<MkDocumentViewModel>(
        nullptr, *document, scopeOf ? scopeOf(blocks) : MkDocumentScope(),
        fakeChecker(service, control));
    // Two blocks come from the first text and three from the second, each heading counting as one.
    ASSERT_EQ(blocks.size(), 5);
    ASSERT_TRUE(blocks.at(0)->parent()->isSectionNode());
}

MkNode::Ptr DocumentViewModelSectionsTest::moveFirstRun(int from, int to)
{
    viewModel->realizeTopBlock(blocks.at(from));
    document->ensureNodeMaterialized(*blocks.at(to));
    const MkNode::Ptr run = blocks.at(from)->childAt(0);
    EXPECT_TRUE(hasViewModel(*run));
    // Drops what was recorded so far, so that the removal and the addition below are taken
    // together and show up as one move.
    static_cast<void>(document->root()->takeChanges());
    blocks.at(from)->removeChild(*run);
    blocks.at(to)->addChild(run);
    const MkDocumentChanges changes = document->root()->takeChanges();
    EXPECT_TRUE(changes.movedNodeIds().contains(run->id()));
    viewModel->applyDocumentChanges(changes);
    return run;
}
