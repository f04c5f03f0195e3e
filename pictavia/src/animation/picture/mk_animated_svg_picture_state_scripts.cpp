#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <QFuture>
#include <QPointer>

void AnimatedSvgPictureState::setScriptEnvironment(ExternalScriptPolicy policy,
                                                   SvgJsBridge::Services services)
{
    m_scriptPolicy = std::move(policy);
    m_scriptServices = std::move(services);
}

void AnimatedSvgPictureState::startScripts()
{
    if (!m_document || !m_document->scripts() || m_document->scripts()->isEmpty()) {
        return;
    }
    auto registerListener = [this](const QString &id, const QString &type,
                                   std::function<void()> handler) {
        m_eventHandlers.addHandler(id, type,
                                   [handler = std::move(handler)](const EventDispatchContext &) {
                                       handler();
                                   });
    };
    // A script's write may move text or reshape an element, so the hit-test layouts, paths and
    // transforms built before it go with the repaint it asks for.
    auto repaint = [this] {
        m_textLayouts = {};
        m_hitTestPathCache.clear();
        m_hitTestTransformCache.clear();
        markNeedsRepaint();
    };
    m_jsBridge = std::make_unique<SvgJsBridge>(std::move(registerListener), m_document, std::move(repaint),
                                               m_scriptPolicy, m_scriptServices);
    for (const QString &text : *m_document->scripts()) {
        m_jsBridge->eval(text, QStringLiteral("script"));
    }
    m_jsBridge->onInlinesDone();

    const QPointer<AnimatedSvgPictureState> self(this);
    const int generation = m_loadGeneration;
    const SvgJsBridge *bridge = m_jsBridge.get();
    m_jsBridge->loadFuture().then(this, [self, generation, bridge] {
        // A source replaced or a picture gone while external scripts loaded fires nothing.
        if (!self || !self->m_mounted || self->m_loadGeneration != generation
            || self->m_jsBridge.get() != bridge) {
            return;
        }
        self->m_jsBridge->fireLoadEvents();
    });
}

void AnimatedSvgPictureState::disposeScripts()
{
    if (m_jsBridge) {
        m_jsBridge->dispose();
        // A script's channel call may be what led here, so the object goes on a later turn.
        m_jsBridge.release()->deleteLater();
    }
    m_eventHandlers.clear();
}
