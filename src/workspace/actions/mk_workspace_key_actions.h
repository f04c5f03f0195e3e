#pragma once

#include "key_commands/mk_key_event_result.h"
#include "key_commands/mk_resolved_keymap.h"

#include <QObject>

class QKeyEvent;

// The workspace's own key handler, asked before the focused view: global shortcuts, the Escape
// chain and key sequences in workspace scope. The command dispatch comes with the key commands
// of the workspace; until then every key is left to the focused view.
class WorkspaceKeyActions : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceKeyActions(QObject *parent = nullptr) : QObject(parent) {}

    // Virtual so that tests can record what reaches the workspace.
    virtual MkKeyEventResult handleKeyEvent(const QKeyEvent &event);
    void setKeymap(const MkResolvedKeymap &keymap) { m_keymap = keymap; }
    const MkResolvedKeymap &keymap() const { return m_keymap; }

private:
    MkResolvedKeymap m_keymap;
};
