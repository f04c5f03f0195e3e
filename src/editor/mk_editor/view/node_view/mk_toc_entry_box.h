#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_text_style.h"

#include <QFont>

#include <QString>

#include <functional>

// One line of a table of contents: a heading's title on one line, cut with an ellipsis,
// indented by its level. Presses on the title itself (not its indent) tap it.
class MkTocEntryBox : public MkRenderBox
{
public:
    static constexpr double kIndentPerLevel = 18.0;
    static constexpr double kVerticalPadding = 2.0;

    MkTocEntryBox(QString title, int level, MkTextStyle style, std::function<void()> onTap);

    const QString &title() const { return m_title; }
    int level() const { return m_level; }
    double indent() const;
    // The title's box in the entry's coordinates, once laid out.
    QRectF titleRect() const;

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;

protected:
    void performLayout() override;
    bool hitTestSelf(QPointF position) override;

private:
    QString m_title;
    int m_level;
    MkTextStyle m_style;
    std::function<void()> m_onTap;
    // A contents list of a long note has thousands of entries: its font, cut title and that
    // title's width are worked out once per layout, not on every paint and hit test.
    QFont m_font;
    QString m_elidedTitle;
    double m_elidedWidth = 0;
};
