#pragma once

#include "editor/mk_editor/view/layout/mk_search_highlight_painter.h"
#include "editor/mk_editor/view/layout/mk_text_box_handle.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"
#include "theme/mk_edge_insets.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class MkTextNodeLayout;

// The box a node view builds into. One box per node view, kept by its render state while the
// block is shown, so a block keeps its box (and what hangs off it) across rebuilds and
// moves. The view's build sets how the box arranges its children: a column (blocks stacked
// inside a padding), a row of equal columns (table cells), a row of fixed leading columns and
// one that fills the rest (a list item's indent, marker and text), or a leaf of a fixed size.
// A column may stretch one decoration along its left edge (a quote's bar).
class MkNodeBox : public MkRenderBox
{
public:
    enum class Arrangement
    {
        column,
        row,
        // A row whose children before the last take their own widths and the last the rest.
        leadingRow,
        leaf,
    };

    // The node id the box stands for; the key under which per-view state is kept.
    const QString &storageKey() const { return m_storageKey; }
    void setStorageKey(const QString &key) { m_storageKey = key; }

    Arrangement arrangement() const { return m_arrangement; }
    void setArrangement(Arrangement arrangement);
    const MkEdgeInsets &padding() const { return m_padding; }
    void setPadding(const MkEdgeInsets &padding);
    // A leaf's size: the width defaults to all the width it is given, the height to 0.
    void setLeafSize(std::optional<double> width, std::optional<double> height);
    // Painted behind the children, with an optional border of one colour.
    void setBackground(std::optional<MkArgb> color, std::optional<MkArgb> border = std::nullopt,
                       double borderWidth = 1, double cornerRadius = 0);
    // A horizontal line across the middle of the padded area.
    void setRule(std::optional<MkArgb> color, double thickness = 1);
    // A solid bar of that width down the left edge, over the whole height.
    void setLeftBorder(std::optional<MkArgb> color, double width = 0);
    const std::optional<MkArgb> &leftBorderColor() const;

    // Replaces the children when the sequence differs; a child still held by another node box
    // is taken from it first (a block that moved).
    void setChildren(const QList<std::shared_ptr<MkRenderBox>> &children);
    qsizetype childCount() const { return m_children.size(); }
    MkRenderBox &childAt(qsizetype index) const { return m_children.at(index); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    void removeChild(const MkRenderBox &child);

    // What only a few boxes use: a leaf's size and the decorations. Every built view has a box,
    // and a table's cells and a long note's blocks set none of these.
    struct Extras
    {
        std::optional<double> leafWidth;
        std::optional<double> leafHeight;
        std::optional<MkArgb> background;
        std::optional<MkArgb> border;
        double borderWidth = 1;
        double cornerRadius = 0;
        std::optional<MkArgb> rule;
        double ruleThickness = 1;
        std::optional<MkArgb> leftBorder;
        double leftBorderWidth = 0;
    };
    // Made when a value is first set to anything but none.
    Extras &extras();
    static const Extras &noExtras();
    const Extras &extrasOrNone() const { return m_extras ? *m_extras : noExtras(); }

    QString m_storageKey;
    Arrangement m_arrangement = Arrangement::column;
    MkEdgeInsets m_padding;
    std::unique_ptr<Extras> m_extras;
    MkRenderChildList<MkRenderBox> m_children{*this};
};

// The layers a text view paints with its text, in the text's local coordinates: under it the
// inline code backgrounds, search highlights and the hovered link; above it the selection, the
// spell-check underlines and the drop caret of a text move. Empty lists paint nothing.
struct MkTextNodeDecorations
{
    MkArgb inlineCodeColor = 0xFFEEEEEE;
    QList<QRectF> inlineCodeRects;
    QList<MkSearchHighlightRect> searchRects;
    QList<QRectF> linkHoverRects;
    QList<QRectF> selectionRects;
    QList<QRectF> spellCheckRects;
    std::optional<QRectF> dropCaretRect;
};

// The box that shows one text layout. It spans all the width it is given, lays the layout out
// at that width and paints it; it is also the layout's view of the screen (laid out while
// attached with a size, its global coordinates those of the scroll view).
class MkTextPainter;

class MkTextNodeBox : public MkRenderBox, public MkTextBoxHandle
{
public:
    // The layout stays its render state's; the box only reads it.
    void setTextLayout(const std::shared_ptr<MkTextNodeLayout> &layout);
    std::shared_ptr<MkTextNodeLayout> textLayout() const { return m_textLayout.lock(); }
    // What the box asks of the view that shows its text: the layers at each paint (so they
    // follow the selection and matches without a rebuild), the presses on the text (its
    // gestures), the pointer moving over it without a press and leaving it, and the cursor
    // meanwhile (none: the editor's own).
    class Client
    {
    public:
        virtual MkTextNodeDecorations textBoxDecorations() const = 0;
        virtual void textBoxPointerEvent(const MkPointerEvent &event) = 0;
        virtual void textBoxHover(const MkPointerEvent &event) = 0;
        virtual void textBoxExit() = 0;
        virtual std::optional<Qt::CursorShape> textBoxCursor() const = 0;

    protected:
        ~Client() = default;
    };
    // The box is asked only while `lifetime` lives: a box may outlive the view that made it.
    // One pointer rather than a callback per question, as every laid-out cell of a table has a
    // box of its own.
    void setClient(Client *client, std::weak_ptr<const void> lifetime);
    MkTextNodeDecorations decorations() const;
    void handlePointerEvent(const MkPointerEvent &event) override;
    void handleHoverEvent(const MkPointerEvent &event) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;

    // Boxes drawn in the text's placeholders (a typeset formula), each with the index of the
    // placeholder it fills; a placeholder without one stays empty. Each is laid out tight at its
    // placeholder's size.
    void setPlaceholderChildren(const QList<std::pair<int, std::shared_ptr<MkRenderBox>>> &children);
    qsizetype placeholderChildCount() const { return m_placeholderChildren.size(); }
    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;

    std::optional<QSizeF> laidOutSize() const override;
    QPointF localToGlobal(const QPointF &local) const override;
    QPointF globalToLocal(const QPointF &global) const override;

    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    // A placeholder's box (an image, a media chip) claims a press at the point.
    bool placeholderChildClaims(QPointF position);
    // Lays out the segments of a long text around the painter's clip (local coordinates) and
    // frees those far from it; a height that changed is laid out again in the next frame.
    // True at the first paint, which leaves a segment broken in part as it is.
    bool layOutShownSegments(const QPainter &painter, const MkTextNodeLayout &layout);

    // None once the client's lifetime has ended.
    Client *liveClient() const { return m_clientLifetime.expired() ? nullptr : m_client; }

    std::weak_ptr<MkTextNodeLayout> m_textLayout;
    Client *m_client = nullptr;
    std::weak_ptr<const void> m_clientLifetime;
    MkRenderChildList<MkRenderBox> m_placeholderChildren{*this};
    QList<int> m_placeholderIndexes;
    bool m_pressTakenByPlaceholder = false;
    // The local y range around the last painted clip.
    std::optional<std::pair<double, double>> m_shownBand;
    // The painter the last layout used, and whether it is a restyled one whose shown rows were
    // broken only as far as the band reaches, the rest of their segments left for the next
    // layout.
    const MkTextPainter *m_bandPainter = nullptr;
    bool m_bandRowsWait = false;
};
