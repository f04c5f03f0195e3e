#pragma once

#include "editor/mk_editor/view/mk_table_menu_placement.h"

#include <functional>
#include <memory>

class MkEditorViewHost;

// The table menu while the caret is in an editable table: the window shows it (node views make
// no widgets) for as long as the handle lives, and the handle tells it when the table moved.
// It takes no space in the table.
class MkTableHandle
{
public:
    using HostProvider = std::function<MkEditorViewHost *()>;

    MkTableHandle(MkTableMenuRequest request, HostProvider host);
    ~MkTableHandle();
    MkTableHandle(const MkTableHandle &) = delete;
    MkTableHandle &operator=(const MkTableHandle &) = delete;

    const QString &tableNodeId() const { return m_request.tableNodeId; }
    // The table was laid out or painted somewhere else: the menu follows. The first call with a
    // host shows the menu.
    void tableMoved();
    bool isShown() const { return m_placement != nullptr; }

private:
    MkTableMenuRequest m_request;
    HostProvider m_host;
    std::unique_ptr<MkTableMenuPlacement> m_placement;
};
