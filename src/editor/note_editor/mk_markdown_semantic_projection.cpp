#include "editor/note_editor/mk_markdown_semantic_projection.h"

void MkMarkdownSemanticProjection::observeContentRevision(int revision)
{
    if (m_revision != revision) {
        reset(revision);
    }
}

void MkMarkdownSemanticProjection::reset(int revision)
{
    m_revision = revision;
    m_source.reset();
    m_sourceFingerprint.reset();
}
