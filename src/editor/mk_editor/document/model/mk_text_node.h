#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

class MkTextContent;

// A node with text of its own. Changing the text is recorded for the undo history and marks the
// node modified.
class MkTextNode : public MkNode
{
public:
    MkTextNode(QList<Ptr> children, QString id, QString text,
               std::shared_ptr<const MkTextContent> nodeContent = nullptr);

    // The displayed text; links that are being edited show their Markdown instead.
    virtual QString text() const;
    const QString &storedText() const { return m_text; }
    virtual void setText(const QString &text);
    // Assigns without history, change report or clearing preserved Markdown: for a lazy block
    // taking the content of its own parsed source.
    void replaceTextSilently(const QString &text)
    {
        m_text = text;
        noteTreeChange();
    }

    const MkTextContent &textContent() const;
    // The length of `text()` without building it: a node whose displayed text differs from its
    // stored text says so in its own override.
    qsizetype contentLength() const override { return m_text.size(); }

protected:
    MkTextNode(QList<Ptr> children, QString id, QString text,
               std::shared_ptr<const MkNodeContent> nodeContent, std::nullptr_t);

private:
    QString m_text;
};
