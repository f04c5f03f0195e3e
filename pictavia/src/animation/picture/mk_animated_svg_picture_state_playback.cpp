#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/picture/mk_svg_animation_controller.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_smil_parser.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

Q_LOGGING_CATEGORY(pictureStatePlaybackLog, "SVG")

// The controller's duration for a timeline length at a rate, within 1 µs and the largest count.
SmilDuration pictureStatePlaybackDuration(SmilDuration total, double rate)
{
    const double scaled = std::round(double(total) / rate);
    if (!(scaled < double(std::numeric_limits<SmilDuration>::max()))) {
        return std::numeric_limits<SmilDuration>::max();
    }
    return std::max<SmilDuration>(1, SmilDuration(scaled));
}

} // namespace

void AnimatedSvgPictureState::setAnimationSource(AnimationSource source)
{
    m_animationSource = std::move(source);
}

void AnimatedSvgPictureState::setTickerMuted(bool muted)
{
    m_tickerMuted = muted;
    if (m_controller) {
        m_controller->setMuted(muted);
    }
}

std::optional<double> AnimatedSvgPictureState::hitTestTimelineTime() const
{
    if (!m_timeline) {
        return std::nullopt;
    }
    return double(m_timeline->currentTime());
}

void AnimatedSvgPictureState::startAnimations()
{
    if (!m_hasAnimations || !m_document) {
        return;
    }
    QList<std::shared_ptr<SmilAnimation>> animations;
    try {
        animations = m_animationSource ? m_animationSource(m_document)
                                       : SmilParser::parseAnimations(*m_document);
    } catch (const std::exception &error) {
        // The picture shows without its animations.
        qCDebug(pictureStatePlaybackLog) << "picture animations did not read:" << error.what();
        animations.clear();
    } catch (...) {
        qCDebug(pictureStatePlaybackLog) << "picture animations did not read";
        animations.clear();
    }
    animations.removeAll(nullptr);
    if (animations.isEmpty()) {
        m_hasAnimations = false;
        return;
    }
    auto timeline = std::make_unique<SvgTimeline>(std::move(animations));
    timeline->setPlaybackRate(m_widget.playbackRate);
    timeline->seek(0);
    // Animations whose one value holds from the start (Mermaid's keyframes of a single value)
    // change nothing after the first frame: the values stay written and the picture is still,
    // as if nothing animated. Scripts and events could still move them, so those keep playing.
    const QList<std::shared_ptr<SmilAnimation>> &written = timeline->animations();
    if (!timeline->hasEventBasedAnimations() && (!m_document->scripts() || m_document->scripts()->isEmpty())
        && std::all_of(written.cbegin(), written.cend(), [](const std::shared_ptr<SmilAnimation> &animation) {
               return animation->holdsOneValueFromTheStart();
           })) {
        m_hasAnimations = false;
        return;
    }
    m_timeline = std::move(timeline);
    markNeedsRepaint();
    const bool eventBased = m_timeline->hasEventBasedAnimations();
    if (m_widget.autoPlay || eventBased) {
        makeController();
        if (m_widget.autoPlay) {
            startPlayback();
        } else {
            // It runs endlessly so that animations started by events advance.
            m_controller->repeat();
        }
    }
}

void AnimatedSvgPictureState::makeController()
{
    // A picture made with a rate of its own plays at that rate from the start.
    m_controller = new SvgAnimationController(
        pictureStatePlaybackDuration(m_timeline->totalDuration(), m_timeline->playbackRate()),
        MkFrameScheduler::instance(), this);
    m_controller->setMuted(m_tickerMuted);
    m_controller->setListener([this] { onAnimationTick(); });
}

bool AnimatedSvgPictureState::hasInfiniteAnimations() const
{
    if (!m_timeline) {
        return false;
    }
    const QList<std::shared_ptr<SmilAnimation>> &animations = m_timeline->animations();
    return std::any_of(animations.begin(), animations.end(),
                       [](const std::shared_ptr<SmilAnimation> &animation) {
                           return std::isinf(animation->repeatCount());
                       });
}

void AnimatedSvgPictureState::startPlayback()
{
    if (!m_controller) {
        return;
    }
    if (hasInfiniteAnimations()) {
        m_controller->stop();
        if (m_controller->value() >= 1) {
            m_controller->setValue(0);
        }
        m_controller->repeat();
        return;
    }
    // The controller stops at 1, which leaves the timeline at its total duration.
    m_controller->forward(m_controller->value());
}

void AnimatedSvgPictureState::onAnimationTick()
{
    if (!m_controller || !m_timeline) {
        return;
    }
    const double time = std::round(m_controller->value() * double(m_timeline->totalDuration()));
    m_timeline->seek(SmilDuration(std::min(time, double(std::numeric_limits<SmilDuration>::max()))));
    // A new frame keeps the painter: its render cache drops what the previous time made.
    if (m_mounted) {
        Q_EMIT repaintNeeded();
    }
}

void AnimatedSvgPictureState::handlePlaybackUpdate(const AnimatedSvgPicture &old)
{
    if (m_widget.playbackRate != old.playbackRate && m_timeline) {
        const double position = m_controller ? m_controller->value() : 0.0;
        m_timeline->setPlaybackRate(m_widget.playbackRate);
        if (m_controller) {
            m_controller->stop();
            m_controller->setDuration(
                pictureStatePlaybackDuration(m_timeline->totalDuration(), m_widget.playbackRate));
            m_controller->setValue(position);
            startPlayback();
        }
        return;
    }
    if (m_widget.autoPlay == old.autoPlay) {
        return;
    }
    if (m_widget.autoPlay && !m_controller && m_timeline) {
        makeController();
        startPlayback();
        return;
    }
    if (!m_widget.autoPlay && m_controller) {
        // The picture stays at the frame it shows.
        disposeController();
    }
}

void AnimatedSvgPictureState::disposeController()
{
    if (!m_controller) {
        return;
    }
    m_controller->removeListener();
    m_controller->stop();
    // Its own tick may be what led here.
    m_controller->deleteLater();
    m_controller = nullptr;
}

void AnimatedSvgPictureState::disposeAnimations()
{
    disposeController();
    m_timeline.reset();
}
