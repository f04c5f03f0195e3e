#pragma once

#include <QString>

#include <optional>

// The top block that a programmatic scroll (a search result, an outline jump, a restored place)
// is landing on, shared by the document view, its rendering and the lazy viewport.
class MkProgrammaticScrollTargetController
{
public:
    const std::optional<QString> &targetBlockId() const { return m_targetBlockId; }
    bool hasTarget() const { return m_targetBlockId.has_value(); }
    void setTargetBlockId(const QString &id) { m_targetBlockId = id; }
    void clear() { m_targetBlockId.reset(); }

private:
    std::optional<QString> m_targetBlockId;
};
