#pragma once

#include "editor/mk_editor/view/layout/mk_mermaid_render_result.h"
#include "theme/mk_brightness.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

class MkPluginRegistrationController;

// The renderer of Mermaid diagrams, shared by every editor of a workspace page. It notifies when
// a diagram render finishes or its host page becomes ready, so document views can repaint.
// The hidden web view that renders is not built yet: until then no render ever finishes, and the
// engine is only the notifier that views listen to and its owner disposes.
class MkMermaidRenderEngine : public QObject
{
    Q_OBJECT

public:
    explicit MkMermaidRenderEngine(MkPluginRegistrationController &pluginRegistrationController);

    MkPluginRegistrationController &pluginRegistrationController() const
    {
        return m_pluginRegistrationController;
    }

    // The SVG of a Mermaid source for a light or dark theme. Without the hidden web view every
    // answer is a render error, so callers fall back to showing the diagram's code.
    QCoro::Task<MkMermaidRenderResult> render(MkBrightness brightness, QString source);

    bool isDisposed() const { return m_isDisposed; }
    // Releases the renderer and stops notifying; idempotent.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    MkPluginRegistrationController &m_pluginRegistrationController;
    bool m_isDisposed = false;
};
