#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QVariant>

// The object the Mermaid host page calls through the web channel, as "mkMermaidHost"; each slot
// hands the call's argument to the engine's handler.
class MkMermaidHostBridge : public QObject
{
    Q_OBJECT

public:
    // The handlers are the host's and outlive the bridge.
    explicit MkMermaidHostBridge(const MkMermaidRenderHost::Handlers &handlers)
        : m_handlers(handlers)
    {
    }

public Q_SLOTS:
    void mkMermaidEngineReady()
    {
        if (m_handlers.engineReady) {
            m_handlers.engineReady();
        }
    }
    void mkMermaidRenderResult(const QVariant &answer)
    {
        if (m_handlers.renderResult) {
            m_handlers.renderResult({asMap(answer)});
        }
    }
    void mkMermaidRenderError(const QVariant &answer)
    {
        if (m_handlers.renderError) {
            m_handlers.renderError({asMap(answer)});
        }
    }

private:
    // The channel hands a script object over as JSON; the engine reads maps.
    static QVariant asMap(const QVariant &value)
    {
        if (value.typeId() == QMetaType::QJsonValue) {
            return value.toJsonValue().toVariant();
        }
        if (value.typeId() == QMetaType::QJsonObject) {
            return value.toJsonObject().toVariantMap();
        }
        return value;
    }

    const MkMermaidRenderHost::Handlers &m_handlers;
};
