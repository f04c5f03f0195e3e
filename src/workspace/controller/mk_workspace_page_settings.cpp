/*
 * Keeps one set of settings values that callers edit in place through a callback.
 */
#include "workspace/controller/mk_workspace_page_settings.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"

MkWorkspacePageSettings::MkWorkspacePageSettings(QObject *parent) : QObject(parent)
{
    m_values.rawOutlineRules = MkDocumentPaneController::defaultRawOutlineRules();
}

void MkWorkspacePageSettings::change(const std::function<void(Values &)> &edit)
{
    edit(m_values);
    // Emitted even when the edit left every value as it was.
    Q_EMIT changed();
}

void MkWorkspacePageSettings::changeQuietly(const std::function<void(Values &)> &edit)
{
    edit(m_values);
}
