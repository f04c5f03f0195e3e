#pragma once

#include <QPointF>

#include <memory>
#include <vector>

class MkRenderObject;

// The render objects under a point, innermost first, each with the point in its own
// coordinates. It keeps them alive, so a press can reach them until its release even when the
// tree was rebuilt meanwhile.
class MkHitTestResult
{
public:
    struct Entry
    {
        std::shared_ptr<MkRenderObject> target;
        QPointF localPosition;
    };

    void add(std::shared_ptr<MkRenderObject> target, QPointF localPosition)
    {
        m_entries.push_back({std::move(target), localPosition});
    }

    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
};
