#include "workspace/panels/mk_workspace_file_entry.h"

WorkspaceFileEntry::WorkspaceFileEntry(QString path, WorkspaceFileEntryType type)
    : m_path(std::move(path)), m_type(type)
{
    const QString afterBackSlash = m_path.mid(m_path.lastIndexOf(u'\\') + 1);
    m_name = afterBackSlash.mid(afterBackSlash.lastIndexOf(u'/') + 1);
}
