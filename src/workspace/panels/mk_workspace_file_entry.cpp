#include "workspace/panels/mk_workspace_file_entry.h"

#include <algorithm>

qsizetype WorkspaceFileEntry::nameStart(QStringView path)
{
    // After the last "\" and, of that, after the last "/": whichever separator comes later.
    return std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/')) + 1;
}

WorkspaceFileEntry::WorkspaceFileEntry(QString path, WorkspaceFileEntryType type)
    : m_path(std::move(path)), m_nameStart(nameStart(m_path)), m_type(type)
{
}

WorkspaceFileEntry::WorkspaceFileEntry(QString path, qsizetype nameStart,
                                       WorkspaceFileEntryType type)
    : m_path(std::move(path)), m_nameStart(std::clamp<qsizetype>(nameStart, 0, m_path.size())),
      m_type(type)
{
}
