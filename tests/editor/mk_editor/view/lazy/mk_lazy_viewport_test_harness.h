#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_programmatic_scroll_target_controller.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

#include <memory>

// Paragraphs "Paragraph 0" … separated by blank lines; each is 39 px under the default
// typography without a width.
inline QString mkLazyParagraphs(qsizetype count)
{
    QString markdown;
    markdown.reserve(count * 16);
    for (qsizetype index = 0; index < count; ++index) {
        markdown += QStringLiteral("Paragraph ") + QString::number(index) + QStringLiteral("\n\n");
    }
    return markdown;
}

// One open note under a lazy viewport controller, with the document view played by fakes that
// record what they are asked: a node-view registry of ids, the notices, the anchor operations.
// Frames run only when pumped; the clock moves only when told (or by `nodeViewCost` for each
// subtree whose node views are built).
class MkLazyViewportHarness
{
public:
    static constexpr double kViewportHeight = 800;

    MkLazyViewportHarness() : m_installed(scheduler) {}

    // The scope hides the top blocks at `hiddenIndexes`.
    void open(const QString &markdown, const QList<qsizetype> &hiddenIndexes = {})
    {
        controller.reset();
        viewModel.reset();
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        blocks = mkTopBlocksOfDocument();
        QSet<QString> hidden;
        for (qsizetype index : hiddenIndexes) {
            hidden.insert(blocks.at(index)->id());
        }
        viewModel = std::make_unique<MkDocumentViewModel>(nullptr, *document,
                                                          MkDocumentScope(std::move(hidden)));
        controller = std::make_unique<MkLazyViewportController>(
            *document, *viewModel, target, collaborators(),
            controllerClock ? *controllerClock : clock);
    }

    // Lays the scroll view out over the estimated document and moves to `offset`.
    void attachViewport(double offset = 0, double viewportHeight = kViewportHeight)
    {
        attached = true;
        position.applyViewportDimension(viewportHeight);
        position.applyContentDimensions(controller->metrics().estimatedDocumentHeight()
                                        + controller->bottomScrollSpace());
        position.jumpTo(offset);
    }

    void pump(int frames = 1)
    {
        for (int frame = 0; frame < frames; ++frame) {
            scheduler.pumpFrame();
        }
    }

    // Pumps until nothing is left to run; false when work still waits after `limit` frames.
    bool settle(int limit = 500)
    {
        for (int frame = 0; frame < limit; ++frame) {
            if (!scheduler.hasPendingWork()) {
                return true;
            }
            scheduler.pumpFrame();
        }
        return !scheduler.hasPendingWork();
    }

    // One frame of a fling: the user's scroll report, then the frame itself.
    struct FlingFrame
    {
        qsizetype retainedBlocks = 0;
        qsizetype retainedNodes = 0;
        // What this frame's realisation passes added.
        qsizetype blocksRealized = 0;
        qsizetype nodesRealized = 0;
        // The controller's own time in the frame, the fake node views excluded.
        qint64 controllerNanoseconds = 0;
    };

    // Scrolls by `step` px and runs one frame, as a fling does at every frame.
    FlingFrame flingFrame(double step, qint64 frameMilliseconds = 16)
    {
        const qsizetype createdBefore = createdSubtrees.size();
        const qsizetype nodesBefore = createdNodes;
        const qint64 fakeBefore = fakeNanoseconds;
        QElapsedTimer timer;
        timer.start();
        position.jumpTo(position.pixels() + step);
        controller->setViewportScrolling(true);
        clock.advanceMilliseconds(frameMilliseconds);
        scheduler.pumpFrame();
        const qint64 elapsed = timer.nsecsElapsed();
        FlingFrame frame;
        frame.retainedBlocks = controller->retainedTopBlocks().size();
        frame.retainedNodes = controller->retainedNodeCount();
        frame.blocksRealized = createdSubtrees.size() - createdBefore;
        frame.nodesRealized = createdNodes - nodesBefore;
        frame.controllerNanoseconds = elapsed - (fakeNanoseconds - fakeBefore);
        return frame;
    }

    MkNode::Ptr block(qsizetype index) const { return blocks.at(index); }
    QString blockId(qsizetype index) const { return blocks.at(index)->id(); }
    qsizetype indexOf(const QString &id) const
    {
        for (qsizetype index = 0; index < blocks.size(); ++index) {
            if (blocks.at(index)->id() == id) {
                return index;
            }
        }
        return -1;
    }
    bool isRealized(qsizetype index) const { return controller->isTopBlockRealized(*block(index)); }

    // Realises blocks first … end - 1 in order (the first becomes the coldest).
    void realizeRange(qsizetype first, qsizetype end)
    {
        for (qsizetype index = first; index < end; ++index) {
            controller->realizeTopBlockNow(block(index));
        }
    }

    QList<MkNode::Ptr> mkTopBlocksOfDocument() const
    {
        QList<MkNode::Ptr> result;
        for (MkNode::Ptr each = firstTopBlockNodeIn(*document->root()); each;
             each = nextTopBlockNode(*each)) {
            result.append(each);
        }
        return result;
    }

    MkManualClock clock;
    // The controller's stopwatch when set before `open`, else `clock`.
    const MkClock *controllerClock = nullptr;
    MkManualFrameScheduler scheduler{&clock};
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentViewModel> viewModel;
    MkProgrammaticScrollTargetController target;
    MkScrollPosition position;
    std::unique_ptr<MkLazyViewportController> controller;
    QList<MkNode::Ptr> blocks;

    bool attached = false;
    bool hasNodeViews = true;
    bool disposed = false;
    qint64 nodeViewCost = 0;
    qint64 nodeViewEvictionCost = 0;
    // Time spent inside the fake node-view builders, and the nodes they built.
    qint64 fakeNanoseconds = 0;
    qsizetype createdNodes = 0;
    QSet<QString> nodeViews;
    QSet<QString> viewPinnedIds;
    QStringList createdSubtrees;
    QStringList evictedSubtrees;
    QStringList releasedLayouts;
    QStringList releasedBoxes;
    // Blocks whose boxes a section still holds: they cannot let them go yet.
    QSet<QString> shownBoxIds;
    QStringList realizedNodeNotices;
    int viewNotices = 0;
    int scheduledViewNotices = 0;
    int geometryLayouts = 0;
    int alignments = 0;
    int documentEndAnchors = 0;
    int anchorClears = 0;
    QList<QString> blockAnchors;
    QList<double> corrections;
    bool programmaticAnchor = false;
    bool leasedUserAnchor = false;

private:
    MkLazyViewportCollaborators collaborators()
    {
        MkLazyViewportCollaborators c;
        c.attachedScrollPosition = [this]() -> MkScrollPosition * {
            return attached ? &position : nullptr;
        };
        c.hasNodeView = [this](const MkNode &node) { return nodeViews.contains(node.id()); };
        c.hasNodeViews = [this] { return hasNodeViews; };
        c.isDisposed = [this] { return disposed; };
        c.notifyViewChanged = [this] { ++viewNotices; };
        c.scheduleViewNotify = [this] { ++scheduledViewNotices; };
        c.notifyRealizedNodeChanged = [this](const MkNode::Ptr &node) {
            realizedNodeNotices.append(node->id());
        };
        c.requestGeometryLayout = [this] { ++geometryLayouts; };
        c.alignProgrammaticTarget = [this] { ++alignments; };
        c.setProgrammaticBlockAnchor = [this](const QString &id, double, std::optional<double>) {
            blockAnchors.append(id);
            programmaticAnchor = true;
        };
        c.setProgrammaticDocumentEndAnchor = [this] {
            ++documentEndAnchors;
            programmaticAnchor = true;
        };
        c.clearProgrammaticAnchor = [this] {
            ++anchorClears;
            programmaticAnchor = false;
        };
        c.queueViewpointCorrection = [this](double delta) { corrections.append(delta); };
        c.hasProgrammaticAnchor = [this] { return programmaticAnchor; };
        c.hasLeasedUserViewportAnchor = [this] { return leasedUserAnchor; };
        c.createNodeViewSubtree = [this](const MkNode::Ptr &node) {
            QElapsedTimer timer;
            timer.start();
            createdSubtrees.append(node->id());
            node->forEachInSubtree([this](const MkNode &each) {
                nodeViews.insert(each.id());
                ++createdNodes;
            });
            clock.advanceMicroseconds(nodeViewCost);
            fakeNanoseconds += timer.nsecsElapsed();
        };
        c.evictNodeViewSubtree = [this](const MkNode::Ptr &node) {
            QElapsedTimer timer;
            timer.start();
            evictedSubtrees.append(node->id());
            node->forEachInSubtree([this](const MkNode &each) { nodeViews.remove(each.id()); });
            clock.advanceMicroseconds(nodeViewEvictionCost);
            fakeNanoseconds += timer.nsecsElapsed();
        };
        c.releaseTopBlockLayouts = [this](const MkNode::Ptr &node) {
            releasedLayouts.append(node->id());
        };
        c.releaseTopBlockBoxes = [this](const MkNode::Ptr &node) {
            if (shownBoxIds.contains(node->id()))
                return false;
            releasedBoxes.append(node->id());
            return true;
        };
        c.isTopBlockPresentationPinned = [this](const MkNode &node) {
            return viewPinnedIds.contains(node.id());
        };
        return c;
    }

    MkScopedFrameScheduler m_installed;
};
