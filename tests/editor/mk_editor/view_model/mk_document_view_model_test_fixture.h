#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QPromise>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One note under a document view model whose spell checker is a fake: the tests of the view
// model's construction, change sets and notifications, and those of its spell check, share it.
class DocumentViewModelTest : public ::testing::Test
{
protected:
    // Marks every word of its list, counts its calls.
    class CountingSpellService : public MkSpellCheckService
    {
    public:
        QList<MkSpellCheckRange> check(const QString &text) const override;
        QStringList suggestionsFor(const QString &) const override { return {QStringLiteral("fix")}; }
        bool isCorrect(const QString &word) const override
        {
            return !misspelled.contains(word.toLower());
        }

        QSet<QString> misspelled{QStringLiteral("teh"), QStringLiteral("wrod")};
        mutable int checkCalls = 0;
    };

    // The dictionary load waits on a promise the test settles.
    struct LoadControl
    {
        int loads = 0;
        int finishedLoads = 0;
        bool fail = false;
        std::optional<QPromise<void>> pending;
    };

    static MkDocumentSpellChecker fakeChecker(const std::shared_ptr<CountingSpellService> &service,
                                              const std::shared_ptr<LoadControl> &control);
    static void settle();

    void open(const QString &markdown, MkDocumentScope scope = {});

    QList<MkNode::Ptr> topBlocks() const;

    // The dictionary load waits until the test finishes the promise.
    void holdDictionaryLoad();

    // Spell check switched on over a note whose dictionary load is still waiting.
    void openWithLoadWaiting();

    void finishLoad();

    MkDocumentRootNodeViewModel &root() const { return viewModel->rootNodeViewModel(); }

    bool hasViewModel(const MkNode &node) const { return root().hasNodeViewModel(node.id()); }

    void apply();

    // As the editor does: switch on, then the viewport realises the visible blocks.
    void enableSpellCheck();

    QStringList markedWords(const MkNode &node) const;

    std::shared_ptr<CountingSpellService> service = std::make_shared<CountingSpellService>();
    std::shared_ptr<LoadControl> control = std::make_shared<LoadControl>();
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentViewModel> viewModel;
};

class DocumentViewModelSectionsTest : public DocumentViewModelTest
{
protected:
    // Two sections built from read Markdown: the reader's own sections follow block sizes.
    void SetUp() override { openSections({}); }

    void openSections(const std::function<MkDocumentScope(const QList<MkNode::Ptr> &)> &scopeOf);

    MkNode &sectionOf(int block) const { return *blocks.at(block)->parent(); }

    // Moves the first inline run of realised block `from` to the end of block `to`; the run.
    MkNode::Ptr moveFirstRun(int from, int to);

    static inline std::vector<std::unique_ptr<MkDocument>> source;
    QList<MkNode::Ptr> blocks;
};
