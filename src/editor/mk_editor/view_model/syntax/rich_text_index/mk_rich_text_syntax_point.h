#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_role.h"

#include <QChar>
#include <QtGlobal>

// One syntax character of a block's Markdown: where it stands, what it is and its roles (never
// empty). A small value, so an index keeps its points in one contiguous list.
class MkRichTextSyntaxPoint
{
public:
    MkRichTextSyntaxPoint(qsizetype offset, QChar character, MkRichTextSyntaxRoles roles)
        : m_offset(offset), m_roles(roles), m_character(character)
    {
    }

    qsizetype offset() const { return m_offset; }
    QChar character() const { return m_character; }
    MkRichTextSyntaxRoles roles() const { return m_roles; }
    bool hasRole(MkRichTextSyntaxRole role) const { return m_roles.testFlag(role); }

    MkRichTextSyntaxPoint shifted(qsizetype delta) const
    {
        return MkRichTextSyntaxPoint(m_offset + delta, m_character, m_roles);
    }

    bool operator==(const MkRichTextSyntaxPoint &other) const = default;

private:
    qsizetype m_offset;
    MkRichTextSyntaxRoles m_roles;
    QChar m_character;
};

Q_DECLARE_TYPEINFO(MkRichTextSyntaxPoint, Q_PRIMITIVE_TYPE);
