#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_doc_action_id.h"

#include <functional>
#include <memory>
#include <optional>

class MkViewCommand;

// Whoever runs document actions: the pane controller and the active editor's actions.
class MkDocActionContext
{
public:
    virtual ~MkDocActionContext() = default;

    // The editor is in edit mode; actions run only then.
    virtual bool isEditing() const = 0;
    virtual void executeCommand(const MkViewCommand &command) = 0;
};

// One editing action of a document type: an id, the command it runs at an optional position and
// an optional test of whether it may run there.
class MkDocAction
{
public:
    using CommandFactory =
        std::function<std::unique_ptr<MkViewCommand>(const std::optional<DocumentPosition> &)>;
    using EnabledTest = std::function<bool(const MkDocActionContext &,
                                           const std::optional<DocumentPosition> &)>;

    MkDocAction(MkDocActionId id, CommandFactory createCommand, EnabledTest enabledTest = {});

    MkDocActionId id() const { return m_id; }
    std::unique_ptr<MkViewCommand> createCommand(const std::optional<DocumentPosition> &position) const;

    // False unless the context is editing; then the action's own test, true without one.
    bool isEnabled(const MkDocActionContext &context,
                   const std::optional<DocumentPosition> &position) const;
    // False when not enabled; otherwise runs the command in the context and answers true.
    bool invoke(MkDocActionContext &context, const std::optional<DocumentPosition> &position) const;
    // The action held with its context and position, as the editor's menus and keys ask for it.
    // The context must outlive the handle.
    std::shared_ptr<MkDocActionHandle> bind(MkDocActionContext &context,
                                            std::optional<DocumentPosition> position) const;

private:
    MkDocActionId m_id;
    CommandFactory m_createCommand;
    EnabledTest m_enabledTest;
};
