#pragma once

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"
#include "theme/mk_text_style.h"

#include <functional>
#include <optional>

// The marker column of a list item: a bullet whose shape follows the nesting level (disc, ring,
// square), the item's number, or a task box that a press toggles.
class MkListItemMarkerBox : public MkRenderBox
{
public:
    static constexpr double kWidth = 42.0;

    struct Marker
    {
        int level = 0;
        MkArgb color = 0xFF000000;
        MkArgb surfaceColor = 0xFFFFFFFF;
        MkTextStyle textStyle;
        MkListMarkerKind kind = MkListMarkerKind::unordered;
        std::optional<int> orderedNumber;
        std::optional<bool> taskChecked;
        double lineHeight = 0;

        bool operator==(const Marker &) const = default;
    };

    const Marker &marker() const { return m_marker; }
    void setMarker(const Marker &marker);
    // Runs on a press of a task box; none for items that are not tasks.
    void setToggleAction(std::function<void()> toggle) { m_toggle = std::move(toggle); }
    bool hasToggleAction() const { return static_cast<bool>(m_toggle); }

    // What the marker shows: "disc", "ring", "square", "task" or the number text ("3.").
    QString markerDescription() const;

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;

protected:
    void performLayout() override;
    bool hitTestSelf(QPointF position) override;

private:
    Marker m_marker;
    std::function<void()> m_toggle;
};
