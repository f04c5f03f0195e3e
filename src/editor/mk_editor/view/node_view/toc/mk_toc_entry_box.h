#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_text_style.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What every entry of one table of contents paints with, worked out once for all of them.
struct MkTocEntryLook
{
    QFont font;
    QColor color;
    double lineHeight = 0;

    static std::shared_ptr<const MkTocEntryLook> of(const MkTextStyle &style);
};

// One line of a table of contents: a heading's title on one line, cut with an ellipsis,
// indented by its level. Presses on the title itself (not its indent) tap it.
class MkTocEntryBox : public MkRenderBox
{
public:
    static constexpr double kIndentPerLevel = 18.0;
    static constexpr double kVerticalPadding = 2.0;

    MkTocEntryBox(QString title, int level, std::shared_ptr<const MkTocEntryLook> look,
                  std::function<void()> onTap);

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
    // A long note's contents list has thousands of entries and shows a few dozen: the cut title
    // is worked out when an entry is first painted or pressed at its width, not at layout.
    void cutTitleToWidth() const;

    QString m_title;
    int m_level;
    std::shared_ptr<const MkTocEntryLook> m_look;
    std::function<void()> m_onTap;
    mutable std::optional<double> m_cutForWidth;
    mutable QString m_cutTitle;
    mutable double m_cutWidth = 0;
};
