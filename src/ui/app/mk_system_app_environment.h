#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"
#include "ui/app/mk_app_environment.h"

class MkSystemLocales;
class MkToolkitTranslations;

// This machine's services for one run of the program: its appearance, the given locales and
// translations, the start-up bootstrap and controller, and the workspace and onboarding pages with
// Mermaid pictures drawn by `mermaidHosts`. Broad file access and quitting stay empty: they are
// the caller's.
MkAppEnvironment mkSystemAppEnvironment(MkSystemLocales &systemLocales,
                                        MkToolkitTranslations &toolkitTranslations,
                                        MkMermaidRenderHostFactory mermaidHosts);
