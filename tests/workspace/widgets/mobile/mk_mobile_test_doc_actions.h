#pragma once

#include "editor/doc_type/mk_doc_action.h"
#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_doc_action_id.h"

#include <QHash>

#include <functional>
#include <memory>

// A document action whose enabled state and answer the test sets, counting its invocations.
class ScriptedDocActionHandle final : public MkDocActionHandle
{
public:
    ScriptedDocActionHandle(bool enabled, bool answer) : m_enabled(enabled), m_answer(answer) {}

    bool isEnabled() const override { return m_enabled; }
    bool invoke() override
    {
        ++invocations;
        return m_answer;
    }

    int invocations = 0;

private:
    bool m_enabled;
    bool m_answer;
};

// A resolver over a fixed table of handles that counts how often each id was asked for.
class ScriptedDocActions
{
public:
    std::shared_ptr<ScriptedDocActionHandle> add(MkDocActionId id, bool enabled = true,
                                                 bool answer = true)
    {
        auto handle = std::make_shared<ScriptedDocActionHandle>(enabled, answer);
        m_handles.insert(id, handle);
        return handle;
    }

    std::function<std::shared_ptr<MkDocActionHandle>(MkDocActionId)> resolver()
    {
        return [this](MkDocActionId id) -> std::shared_ptr<MkDocActionHandle> {
            ++lookups[id];
            return m_handles.value(id);
        };
    }

    QHash<MkDocActionId, int> lookups;

private:
    QHash<MkDocActionId, std::shared_ptr<ScriptedDocActionHandle>> m_handles;
};

// The context real document actions are bound to: edit or view mode, counting the commands.
class RecordingDocActionContext final : public MkDocActionContext
{
public:
    explicit RecordingDocActionContext(bool editing) : editing(editing) {}

    bool isEditing() const override { return editing; }
    void executeCommand(const MkViewCommand &) override { ++commands; }

    bool editing;
    int commands = 0;
};
