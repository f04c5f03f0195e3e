#pragma once

#include "editor/mk_editor/view_model/commands/move/mk_document_layout_oracle.h"

#include <QList>

#include <memory>

class MkDocumentView;
class MkTextNode;

// A layout for command tests: every UTF-16 unit of a block's display text is 10 px wide, rows
// are 20 px high and wrap after `wrapColumn` units (never when 0), and the text blocks in scope
// are stacked from y = 0 in document order. At a wrap offset a downstream caret starts the next
// row and an upstream one ends the row before.
class MkFakeDocumentLayout : public MkDocumentLayoutOracle
{
public:
    static constexpr double kUnitWidth = 10;
    static constexpr double kRowHeight = 20;

    MkFakeDocumentLayout(const MkDocumentView &view, int wrapColumn);

    std::optional<QRectF> getCaretRect(const DocumentPosition &position) const override;
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &position,
                                                             QPointF globalPoint) const override;
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &position,
                                                             QPointF globalPoint) const override;
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &position,
                                                        CaretLineBoundary boundary) const override;

    // The document position of a display offset of the text block that shows `position`, as
    // the commands turn a line boundary back into a caret.
    std::optional<DocumentPosition> positionForDisplayOffset(const DocumentPosition &position,
                                                             const MkTextPosition &target) const;

private:
    struct Line
    {
        std::shared_ptr<MkTextNode> node;
        qsizetype displayLength = 0;
        qsizetype rowCount = 1;
        qsizetype firstRow = 0;
    };
    struct Place
    {
        qsizetype lineIndex = 0;
        qsizetype displayOffset = 0;
        qsizetype row = 0;
    };

    QList<Line> lines() const;
    std::optional<Place> placeOf(const QList<Line> &lines, const DocumentPosition &position) const;
    qsizetype rowStart(qsizetype row) const;
    qsizetype rowEnd(const Line &line, qsizetype row) const;
    DocumentPosition positionAt(const Line &line, qsizetype displayOffset,
                                MkPositionAffinity affinity) const;
    std::optional<DocumentPosition> positionOnRow(const QList<Line> &lines, qsizetype globalRow,
                                                  double x) const;

    const MkDocumentView &m_view;
    int m_wrapColumn;
};
