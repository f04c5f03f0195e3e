/*
 * Creates the Mermaid engine on demand from the fields of the services struct and tears it down
 * again on request.
 */
#include "editor/mk_editor/mk_editor_services.h"

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "spell_check/mk_custom_dictionary_controller.h"

// The special members are defaulted here, where the engine's type is complete; the header only
// forward-declares it, and a unique_ptr cannot destroy an incomplete type.
MkEditorServices::MkEditorServices() = default;

MkEditorServices::~MkEditorServices() = default;

MkEditorServices::MkEditorServices(MkEditorServices &&) noexcept = default;

MkEditorServices &MkEditorServices::operator=(MkEditorServices &&) noexcept = default;

MkMermaidRenderEngine &MkEditorServices::mermaidRenderEngine()
{
    if (!m_mermaidRenderEngine) {
        MkPluginRegistrationController &controller = pluginRegistrationController
            ? *pluginRegistrationController
            : MkPluginRegistrationController::instance();
        // The factory and timers are read only at this moment, so changing those fields later has
        // no effect until `dispose` and the next read.
        MkMermaidRenderEngine::Dependencies dependencies;
        dependencies.hostFactory = mermaidRenderHostFactory;
        dependencies.timers = mermaidTimers;
        m_mermaidRenderEngine = std::make_unique<MkMermaidRenderEngine>(controller, std::move(dependencies));
    }
    return *m_mermaidRenderEngine;
}

void MkEditorServices::dispose()
{
    // A second call finds no engine and does nothing.
    if (m_mermaidRenderEngine) {
        m_mermaidRenderEngine->dispose();
        m_mermaidRenderEngine.reset();
    }
}
