#pragma once

#include <QString>

// A heading an outline found in a paragraph: its level (1 to 6) and the text the outline lists.
class MkOutlineHeading
{
public:
    MkOutlineHeading(int level, QString text) : m_level(level), m_text(std::move(text)) {}

    int level() const { return m_level; }
    const QString &text() const { return m_text; }

    friend bool operator==(const MkOutlineHeading &, const MkOutlineHeading &) = default;

private:
    int m_level;
    QString m_text;
};

// Listed for a heading that has no text of its own.
inline QString mkUntitledHeadingText()
{
    return QStringLiteral("Untitled heading");
}
