#include "platform/global_hot_keys/mk_global_hot_key_service.h"

#include "platform/global_hot_keys/mk_x11_global_hot_key_service.h"

MkGlobalHotKeyService &MkGlobalHotKeyService::system()
{
    // Never destroyed: the keys are let go of when the process ends, and no event loop is left
    // to watch the connection by then.
    static auto *service = new MkX11GlobalHotKeyService();
    return *service;
}
