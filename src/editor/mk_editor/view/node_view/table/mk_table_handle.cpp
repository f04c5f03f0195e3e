/*
 * Asks the host for the table menu at construction and again on each move until it gets a
 * placement, which it then keeps and tells to follow the table.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_handle.h"

#include "editor/mk_editor/view/mk_editor_view_host.h"

MkTableHandle::MkTableHandle(MkTableMenuRequest request, HostProvider host)
    : m_request(std::move(request)), m_host(std::move(host))
{
    tableMoved();
}

MkTableHandle::~MkTableHandle() = default;

void MkTableHandle::tableMoved()
{
    if (!m_placement) {
        MkEditorViewHost *host = m_host ? m_host() : nullptr;
        if (!host)
            return;
        m_placement = host->showTableMenu(m_request);
        if (!m_placement)
            return;
    }
    m_placement->updatePlacement();
}
