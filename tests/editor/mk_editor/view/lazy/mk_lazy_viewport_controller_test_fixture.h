#pragma once

#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_test_harness.h"
#include "editor/mk_editor/view_model/mk_search_match.h"

#include <gtest/gtest.h>

// The lazy viewport controller's fixture, shared by its tests of realisation and of eviction.

// Reaches the two presentation steps that demand only ever feeds in document order.
class MkLazyViewportControllerTestAccess
{
public:
    static void reportRepresentation(MkLazyViewportController &controller,
                                     const QList<MkNode::Ptr> &blocks)
    {
        controller.notifyViewportRepresentationChanges(blocks);
    }
};

inline constexpr double kControllerParagraph = 39;

// The ways a block is held against eviction.
enum class Protection
{
    caret,
    selectionBase,
    selectionExtent,
    activeSearch,
    pin,
    programmaticTarget,
    viewPin,
    waitingBlock
};

class LazyViewportControllerTest : public testing::Test, public MkLazyViewportHarness
{
protected:
    // Makes `held` a block that the user or the view holds, in the way named.
    void hold(Protection protection, const MkNode::Ptr &held, const DocumentPosition &inside,
              const DocumentPosition &elsewhere)
    {
        switch (protection) {
        case Protection::caret:
            viewModel->setCaretPositionAtPositionSilently(inside);
            break;
        case Protection::selectionBase:
            viewModel->setSelectionSilently(DocumentSelection(inside, elsewhere));
            break;
        case Protection::selectionExtent:
            viewModel->setSelectionSilently(DocumentSelection(elsewhere, inside));
            break;
        case Protection::activeSearch:
            viewModel->rootNodeViewModel().setSearchMatches(
                QStringLiteral("Para"), false, false,
                {MkSearchMatch(held, {}, DocumentTextRange(0, 4))}, 0);
            break;
        case Protection::pin:
            controller->materializeScrollTarget(held, std::nullopt);
            controller->clearProgrammaticScrollTarget();
            break;
        case Protection::programmaticTarget:
            target.setTargetBlockId(held->id());
            break;
        case Protection::viewPin:
            viewPinnedIds.insert(held->id());
            break;
        case Protection::waitingBlock:
            break;
        }
    }

    // The top block `index` with its node views dropped, as the view does when it evicts.
    void dropNodeViews(qsizetype index)
    {
        block(index)->forEachInSubtree([this](const MkNode &each) { nodeViews.remove(each.id()); });
    }

    // Scrolls to `offset` as a user does and runs the frame that evaluates it.
    void scrollTo(double offset, bool allowLazyPreview = true)
    {
        position.jumpTo(offset);
        controller->setViewportScrolling(true, allowLazyPreview);
        pump();
    }

    MkDocumentChanges takeChanges() { return document->root()->takeChanges(); }

    // Jumps to `offset` without a scroll gesture and runs the frame that evaluates the demand.
    void evaluateAt(double offset)
    {
        position.jumpTo(offset);
        controller->requestViewportDemandEvaluation();
        pump();
    }
    // 300 realised paragraphs, the viewport 60 px above the end; the end's offset.
    double openRealizedNearTheEnd()
    {
        open(mkLazyParagraphs(300));
        realizeRange(0, 300);
        attachViewport(0);
        const double end = position.maxScrollExtent();
        evaluateAt(end - 60);
        return end;
    }

    // Applies an edit's change set the way the document view's refresh does: the view models
    // first, then the geometry follows a structural change, then the controller.
    void refreshWith(const MkDocumentChanges &changes)
    {
        viewModel->applyDocumentChanges(changes);
        if (changes.isStructural()) {
            controller->prepareStructuralViewpointCorrection(
                std::nullopt, changes.structurallyChangedParentIds(), std::nullopt);
        }
        controller->applyNodeViewChanges(changes);
    }

    QStringList realizedIds() const { return controller->realizedTopBlockIds().keys(); }
};

// A table of cases over the fixture.
template <typename Case>
class LazyViewportCaseTest : public LazyViewportControllerTest,
                             public testing::WithParamInterface<Case>
{
};
