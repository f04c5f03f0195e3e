#pragma once

#include "editor/mk_editor/view/node_view/toc/mk_toc_entry_box.h"
#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QList>

#include <memory>

// The entries of a table of contents stacked in a column aligned to the start. A long note's
// list holds thousands of entries while a screen shows a few dozen, so painting and hit
// testing look up the entries that meet the painted area or the press instead of visiting all.
class MkTocListBox : public MkRenderBox
{
public:
    // Replaces the entries when the sequence differs.
    void setEntries(const QList<std::shared_ptr<MkTocEntryBox>> &entries);
    qsizetype entryCount() const { return m_entries.size(); }
    MkTocEntryBox &entryAt(qsizetype index) const { return m_entries.at(index); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    // The first entry whose bottom lies below `y`, in the list's coordinates.
    qsizetype firstEntryEndingBelow(double y) const;

    MkRenderChildList<MkTocEntryBox> m_entries{*this};
};
