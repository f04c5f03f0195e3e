/*
 * Answers both queries from the fake's stored flags, without awaiting anything.
 */
#include "platform/window/mk_window_manager.h"

QCoro::Task<bool> MkFakeWindowManager::isFocused()
{
    co_return m_focused;
}

QCoro::Task<bool> MkFakeWindowManager::isMinimized()
{
    co_return m_minimized;
}
