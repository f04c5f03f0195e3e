/*
 * Opens a real document view over parsed Markdown, under a clock and a frame scheduler that the
 * test drives by hand. The fixture's open() parses the text, makes the view model, collects the
 * top blocks and builds the view last; tests then place a caret, realize blocks and pump frames to
 * let scheduled work run. The static access class forwards to view members that tests could not
 * reach otherwise. open() has to come before the other helpers, since they read the document,
 * blocks and view that it fills.
 */
#pragma once

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_no_spell_check_service.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <gtest/gtest.h>

// The view's private steps that node views, section views and the lazy viewport call.
class MkDocumentViewTestAccess
{
public:
    static void scheduleViewNotify(MkDocumentView &view) { view.scheduleViewNotify(); }
    static void scheduleNodeViewNotify(MkDocumentView &view, const QString &id)
    {
        view.scheduleNodeViewNotify(id);
    }
    static bool isPinned(MkDocumentView &view, const MkNode &block)
    {
        return view.isTopBlockPresentationPinned(block);
    }
    static void createSubtree(MkDocumentView &view, const MkNode::Ptr &node)
    {
        view.createNodeViewSubtree(node);
    }
    static void evictSubtree(MkDocumentView &view, const MkNode::Ptr &node)
    {
        view.evictNodeViewSubtree(node);
    }
    static double initialScrollOffsetForNode(MkDocumentView &view, const QString &id)
    {
        return view.initialScrollOffsetForNode(id);
    }
    static bool hasBlockNotifier(MkDocumentView &view, const QString &id)
    {
        return view.m_topBlockContentNotifiers.contains(id);
    }
};

// The blank line after each paragraph makes it a top block of its own: a count of 2 gives
// "Paragraph 0" and "Paragraph 1", and a count of 0 gives empty text.
inline QString mkViewParagraphs(int count, const QString &prefix = QStringLiteral("Paragraph"))
{
    QString markdown;
    for (int index = 0; index < count; ++index) {
        markdown += prefix + QLatin1Char(' ') + QString::number(index) + QStringLiteral("\n\n");
    }
    return markdown;
}

class MkDocumentViewFixture : public ::testing::Test
{
protected:
    // `beforeView` runs once the blocks are known and before the view exists (to place the
    // caret, or to name an initial target).
    void open(const QString &markdown, MkDocumentViewCallbacks callbacks = {},
              const std::function<void(MkDocumentViewCallbacks &)> &beforeView = {})
    {
        // The old view goes before the view model and the document it was built on, so that a
        // second open() in one test leaves nothing pointing at a destroyed object.
        view.reset();
        viewModel.reset();
        blocks.clear();
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        viewModel = std::make_unique<MkDocumentViewModel>(
            nullptr, *document, MkDocumentScope(),
            MkDocumentSpellChecker{std::make_shared<MkNoSpellCheckService>(), {}});
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            blocks.append(block);
        }
        if (beforeView) {
            // The hook edits the same callbacks object that is moved into the view below, so what
            // it sets takes effect. The clock is written afterwards and therefore is the fixture's
            // manual one whatever the hook did.
            beforeView(callbacks);
        }
        callbacks.clock = &clock;
        view = std::make_unique<MkDocumentView>(*document, *viewModel, std::move(callbacks));
    }

    std::shared_ptr<MkRichTextNode> richBlock(int index) const
    {
        // The index must name a rich text block: the cast gives null for other kinds, and the next
        // line dereferences the result.
        auto block = std::dynamic_pointer_cast<MkRichTextNode>(blocks.at(index));
        document->ensureNodeMaterialized(*block);
        return block;
    }

    DocumentPosition at(int block, qsizetype offset,
                        MkPositionAffinity affinity = MkPositionAffinity::downstream) const
    {
        return DocumentPosition(richBlock(block), TextNodePosition(offset), affinity);
    }

    // The caret placed without the view hearing of it, then the view model's notification.
    void placeCaret(const DocumentPosition &position)
    {
        viewModel->setCaretPositionAtPositionSilently(position);
        viewModel->notifyListeners();
    }

    void realize(int block) { view->lazyViewport().realizeTopBlockNow(blocks.at(block)); }

    void pump(int frames = 1)
    {
        for (int frame = 0; frame < frames; ++frame) {
            scheduler.pumpFrame();
        }
    }

    // Declaration order matters here. Members are destroyed from the bottom up, so the view goes
    // before its view model and document, and the scheduler and clock outlive all three.
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler installed{scheduler};
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentViewModel> viewModel;
    std::unique_ptr<MkDocumentView> view;
    QList<MkNode::Ptr> blocks;
};

