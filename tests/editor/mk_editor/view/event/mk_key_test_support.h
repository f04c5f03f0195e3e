#pragma once

#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_doc_action_id.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "key_commands/mk_key_event_normalizer.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class MkViewCommand;

// Modifiers written as letters: C Ctrl, S Shift, A Alt, M Meta ("CS" is Ctrl+Shift).
MkKeyEventModifiers mkModifiers(const QString &letters);

// A normaliser whose platform state the test sets.
class MkTestKeyNormalizer
{
public:
    MkTestKeyNormalizer();

    void set(const QString &letters) { m_modifiers = mkModifiers(letters); }
    MkKeyEventNormalizer &normalizer() { return m_normalizer; }

private:
    MkKeyEventModifiers m_modifiers;
    MkKeyEventNormalizer m_normalizer;
};

// Key events as the platform sends them; every event gets its own time stamp.
MkEditorKeyEvent mkKeyDown(int logicalKey, const QString &text = {});
MkEditorKeyEvent mkKeyRepeat(int logicalKey, const QString &text = {});
MkEditorKeyEvent mkKeyUp(int logicalKey);
// The release that X11 sends before each repeated press.
MkEditorKeyEvent mkAutoRepeatRelease(int logicalKey);

// A command as class and fields: "MoveCaretCommand(left, extend)", "InsertTextCommand(ab)".
QString describeCommand(const MkViewCommand &command);

// A resolver of the given actions; each invocation is logged as "action:<name>". Disabled
// actions answer false without running.
class MkFakeDocActionResolver
{
public:
    MkFakeDocActionResolver(QSet<MkDocActionId> ids, bool enabled = true);

    MkDocActionResolver resolver();
    const QStringList &log() const { return *m_log; }
    // How often the resolver was asked, and with a position.
    int lookups() const { return *m_lookups; }
    int lookupsWithPosition() const { return *m_lookupsWithPosition; }

private:
    QSet<MkDocActionId> m_ids;
    bool m_enabled;
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
    std::shared_ptr<int> m_lookups = std::make_shared<int>(0);
    std::shared_ptr<int> m_lookupsWithPosition = std::make_shared<int>(0);
};
