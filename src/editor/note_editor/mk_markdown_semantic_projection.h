#pragma once

#include <QString>

#include <optional>

// The cards and todos parsed from a pane's current Markdown text, cached per editor revision so
// that a save and the side panels parse one revision at most once. Mutable, one per pane.
class MkMarkdownSemanticProjection
{
public:
    // None until the first reset.
    std::optional<int> revision() const { return m_revision; }
    const std::optional<QString> &source() const { return m_source; }

    // Forgets what it holds when the editor has moved on to another revision.
    void observeContentRevision(int revision);
    // Describes `revision` with nothing parsed yet; every load of a pane resets it.
    void reset(int revision);

private:
    std::optional<int> m_revision;
    std::optional<QString> m_source;
    std::optional<QString> m_sourceFingerprint;
};
