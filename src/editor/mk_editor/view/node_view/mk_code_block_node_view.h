#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

#include <optional>

class CodeBlockOverlayRow;
class LazyPreviewBoundsReporter;
class MermaidDiagramPreview;
class MkClock;
class MkCodeBlockNode;
class MkCodeBlockStackBox;
class ScratchBoardController;
class ScratchBoardPreview;
struct ScratchBoardCommit;

// A fenced code block: its highlighted body, or in its place the rendered diagram of a Mermaid
// block or the board of a scratch block while the caret is elsewhere, with the language label
// and the Draw and Edit source buttons at its top right. The fence lines are not built. A
// diagram and a board stay built while the caret is inside, so the picture and the board's
// state survive typing. It owns its scratch board's controller and turns the controls'
// actions into editing commands.
class MkCodeBlockNodeView : public MkNodeView
{
public:
    explicit MkCodeBlockNodeView(MkNode::Ptr node);
    ~MkCodeBlockNodeView() override;

    MkCodeBlockNode &node() const;

    const std::shared_ptr<ScratchBoardController> &scratchBoardController() const
    {
        return m_scratchBoardController;
    }
    // The local time of new board asset ids; the system's until set. Not owned.
    void setClock(const MkClock *clock) { m_clock = clock; }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    void releaseBuiltBoxes() override;
    void dispose() override;

    // ---- what the last build showed, for the tests ----
    MkCodeBlockStackBox &stackBox() const { return *m_stack; }
    CodeBlockOverlayRow &overlayRow() const { return *m_overlayRow; }
    // None until the block first had a diagram or a board.
    MermaidDiagramPreview *diagramPreview() const { return m_diagram.get(); }
    ScratchBoardPreview *scratchBoardPreview() const { return m_board.get(); }
    bool isDiagramShown() const { return m_diagramShown; }
    bool isBoardShown() const { return m_boardShown; }

    static bool isMermaidLanguage(const std::optional<QString> &language);
    static bool isScratchLanguage(const std::optional<QString> &language);

private:
    bool isCaretInsideBlock() const;
    void focusCodeBody();
    void changeLanguage(const QString &language);
    void commitScratchBoard(const ScratchBoardCommit &commit);
    void enterScratchDrawingMode();
    bool requestScratchContextMenu(QPointF viewportPosition, const std::function<void()> &show);
    std::optional<QString> resolveScratchAssetText(const QString &source) const;
    bool scratchAssetExists(const QString &assetId) const;
    std::shared_ptr<MkRenderBox> buildDiagramFace(const MkNodeBuildContext &context,
                                                  const QString &source);
    std::shared_ptr<MkRenderBox> buildBoardFace(const MkNodeBuildContext &context,
                                                const QString &source, bool editable);

    std::shared_ptr<ScratchBoardController> m_scratchBoardController;
    const MkClock *m_clock = nullptr;
    std::shared_ptr<MkCodeBlockStackBox> m_stack;
    std::shared_ptr<CodeBlockOverlayRow> m_overlayRow;
    std::shared_ptr<MermaidDiagramPreview> m_diagram;
    std::shared_ptr<LazyPreviewBoundsReporter> m_diagramReporter;
    std::shared_ptr<ScratchBoardPreview> m_board;
    std::shared_ptr<LazyPreviewBoundsReporter> m_boardReporter;
    bool m_diagramShown = false;
    bool m_boardShown = false;
    // The callbacks handed to boxes test it, so none runs once the view is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
