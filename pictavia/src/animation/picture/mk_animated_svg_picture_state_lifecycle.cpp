#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "logging/mk_detached_task.h"
#include "pictavia/src/animation/mk_animation_detector.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_theme_apply.h"
#include "pictavia/src/animation/picture/mk_svg_picture_gesture_recognizer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <exception>

namespace {

// The picture's own notes; failures stay quiet and never reach the program's error log.
Q_LOGGING_CATEGORY(animatedSvgPictureLog, "SVG")

} // namespace

void AnimatedSvgPictureState::mount()
{
    m_mounted = true;
    initializeQuietly();
}

void AnimatedSvgPictureState::update(AnimatedSvgPicture widget)
{
    const AnimatedSvgPicture old = std::exchange(m_widget, std::move(widget));
    // The painter holds the clip to the view box among its settings.
    dropPainter();
    if (!m_mounted) {
        return;
    }
    try {
        handleWidgetUpdate(old);
    } catch (const std::exception &error) {
        qCDebug(animatedSvgPictureLog) << "picture source did not load:" << error.what();
    } catch (...) {
        qCDebug(animatedSvgPictureLog) << "picture source did not load";
    }
}

void AnimatedSvgPictureState::unmount()
{
    if (!m_mounted) {
        return;
    }
    dispose();
    m_mounted = false;
}

void AnimatedSvgPictureState::setFontRegistration(FontRegistration registration)
{
    m_fontRegistration = std::move(registration);
}

void AnimatedSvgPictureState::initializeQuietly()
{
    try {
        initialize();
    } catch (const std::exception &error) {
        qCDebug(animatedSvgPictureLog) << "picture source did not load:" << error.what();
    } catch (...) {
        qCDebug(animatedSvgPictureLog) << "picture source did not load";
    }
}

void AnimatedSvgPictureState::initialize()
{
    ++m_loadGeneration;
    dropPainter();
    disposeResolvedImages();
    m_hasAnimations = AnimationDetector::hasAnimations(m_widget.source);
    // Blend modes, background inputs and backdrops read what lies beneath the picture.
    static const QRegularExpression beneath(QStringLiteral("mix-blend-mode|background(image|alpha)|enable-background|backdrop"),
                                            QRegularExpression::CaseInsensitiveOption);
    m_drawsApart = !beneath.match(m_widget.source).hasMatch();
    // A source that does not parse leaves no document behind, not the previous source's.
    m_document.reset();
    // Cached paths carry the fill rule of the document they were built in.
    m_hitTestPathCache.clear();
    m_hitTestTransformCache.clear();
    m_hitTestCacheTime.reset();
    clearTextMeasures();
    m_countedDocument = nullptr;
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(m_widget.source));
    applySvgTheme(*document);
    m_document = std::move(document);
    scheduleImagePreload();
    scheduleFontRegistration();
    startAnimations();
    startScripts();
}

void AnimatedSvgPictureState::handleWidgetUpdate(const AnimatedSvgPicture &old)
{
    if (m_widget.source != old.source) {
        dispose();
        initialize();
        return;
    }
    handlePlaybackUpdate(old);
}

void AnimatedSvgPictureState::markNeedsRepaint()
{
    dropPainter();
    if (m_mounted) {
        Q_EMIT repaintNeeded();
    }
}

void AnimatedSvgPictureState::scheduleFontRegistration()
{
    const bool hasWebFonts =
        m_document && m_document->fontFaceRules() && !m_document->fontFaceRules()->isEmpty();
    // A registration of the host's own runs for every document and decides for itself.
    if (m_document && (hasWebFonts || m_fontRegistration)) {
        mkRunDetached(registerFontsAndRepaint(m_loadGeneration),
                      QStringLiteral("A picture's fonts did not register"), QStringLiteral("SVG"));
    }
}

QCoro::Task<void> AnimatedSvgPictureState::registerFontsAndRepaint(int generation)
{
    // Only the guard and the copies below are touched once the registration has been awaited.
    const QPointer<AnimatedSvgPictureState> self(this);
    const std::shared_ptr<SvgDocument> document = m_document;
    const FontRegistration registration = m_fontRegistration;
    try {
        if (registration) {
            co_await registration(document);
        } else {
            co_await document->registerEmbeddedFonts();
        }
    } catch (...) {
        // The picture repaints with whatever fonts are there.
    }
    if (!self || !self->m_mounted || self->m_loadGeneration != generation) {
        co_return;
    }
    // Text set in the new families measures differently.
    self->clearTextMeasures();
    self->markNeedsRepaint();
}

void AnimatedSvgPictureState::disposeResolvedImages()
{
    m_resolvedImages.clear();
    m_lightingImages.clear();
    m_displacementImages.clear();
    m_pendingImageHrefs.clear();
    m_imageTooLarge = false;
}

void AnimatedSvgPictureState::dispose()
{
    ++m_loadGeneration;
    dropPainter();
    m_hoveredElementId.reset();
    m_hoveredLink.reset();
    if (m_gestures) {
        m_gestures->reset();
    }
    disposeResolvedImages();
    disposeAnimations();
    disposeScripts();
}
