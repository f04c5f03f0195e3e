#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <QList>

#include <memory>
#include <optional>

// What a code block shows, stacked: its faces (the highlighted text, a rendered diagram, a
// scratch board) in a column, then a tint over all of them while the whole block is selected,
// then the overlay row near the top right. An offstage face is laid out, so it keeps what it
// built and measured, but takes no room and is neither painted nor hit.
class MkCodeBlockStackBox : public MkRenderBox
{
public:
    static constexpr double kOverlayInset = 6;
    static constexpr MkArgb kSelectionTint = 0x553399FF;

    struct Face
    {
        std::shared_ptr<MkRenderBox> box;
        bool offstage = false;
    };

    void setFaces(const QList<Face> &faces);
    void setOverlay(std::shared_ptr<MkRenderBox> overlay);
    void setTint(std::optional<MkArgb> tint);

    const std::optional<MkArgb> &tint() const { return m_tint; }
    qsizetype faceCount() const { return m_faces.size(); }
    MkRenderBox &faceAt(qsizetype index) const { return m_faces.at(index); }
    bool isFaceOffstage(qsizetype index) const { return m_offstage.value(index); }
    MkRenderBox *overlay() const { return m_overlay.get(); }

    void paint(QPainter &painter, QPointF offset) override;
    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    void removeFace(const MkRenderBox &face);

    MkRenderChildList<MkRenderBox> m_faces{*this};
    QList<bool> m_offstage;
    MkRenderChild<MkRenderBox> m_overlay{*this};
    std::optional<MkArgb> m_tint;
};
