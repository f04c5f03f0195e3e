/*
 * Answers each render request with an error, whose message depends on whether dispose() has been
 * called.
 */
#include "editor/mk_editor/view/layout/mk_mermaid_render_engine.h"

MkMermaidRenderEngine::MkMermaidRenderEngine(
    MkPluginRegistrationController &pluginRegistrationController)
    : m_pluginRegistrationController(pluginRegistrationController)
{
}

void MkMermaidRenderEngine::dispose()
{
    if (m_isDisposed) {
        return;
    }
    m_isDisposed = true;
    // The null receiver and slot match every connection to changed(), so all its listeners are
    // detached in one call.
    disconnect(this, &MkMermaidRenderEngine::changed, nullptr, nullptr);
}

QCoro::Task<MkMermaidRenderResult> MkMermaidRenderEngine::render(MkBrightness, QString)
{
    if (m_isDisposed) {
        co_return MkMermaidRenderError{QStringLiteral("The diagram renderer was closed")};
    }
    co_return MkMermaidRenderError{QStringLiteral("Diagrams cannot be drawn yet")};
}
