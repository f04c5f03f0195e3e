/*
 * Drives an animation along the timeline. updateForTime compares a time with the effective begin
 * and end and sorts it into before, active or after. It then either shows a position, made of an
 * iteration and a directed progress, or clears the value, depending on the fill mode. show()
 * records the position as the contribution and writes the computed value. The end follows from the
 * simple duration, the repeat limits and the optional end offset. Each call works from the given
 * time alone, so times may jump or run backwards.
 */
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>

namespace {

// Rounding in the division can leave a progress just short of 0 or 1. Snapping it lets comparisons
// such as progress >= 1 in the discrete modes hold exactly.
double smilRuntimeSnappedProgress(double progress)
{
    if (progress > 0.9999999999) {
        return 1;
    }
    if (progress < 1e-10) {
        return 0;
    }
    return progress;
}

bool smilRuntimeFillsForwards(SmilFillMode fill)
{
    return fill == SmilFillMode::freeze || fill == SmilFillMode::both;
}

bool smilRuntimeFillsBackwards(SmilFillMode fill)
{
    return fill == SmilFillMode::backwards || fill == SmilFillMode::both;
}

// The duration must be above zero; the callers return early when it is not.
int smilRuntimeIteration(SmilDuration elapsed, SmilDuration dur)
{
    // A tiny simple duration under an indefinite repeat counts more iterations than an int holds.
    return int(std::min<SmilDuration>(elapsed / dur, INT_MAX));
}

} // namespace

SmilDuration SmilAnimation::multiplyDuration(SmilDuration duration, double factor)
{
    if (!std::isfinite(factor)) {
        return kSmilIndefiniteTime;
    }
    return smilScaledDuration(duration, factor);
}

SmilDuration SmilAnimation::computeRepeatDuration() const
{
    if (m_dur <= 0) {
        return 0;
    }
    std::optional<SmilDuration> byCount;
    // A NaN count passes this test, and multiplyDuration then turns it into the indefinite time,
    // so repeatDur can still be the smaller bound.
    if (!std::isinf(m_repeatCount)) {
        byCount = multiplyDuration(m_dur, m_repeatCount);
    }
    const std::optional<SmilDuration> &byDuration = m_options.repeatDur;
    if (byCount && byDuration) {
        return std::min(*byCount, *byDuration);
    }
    if (byCount) {
        return *byCount;
    }
    return byDuration.value_or(kSmilIndefiniteTime);
}

SmilDuration SmilAnimation::computeActiveDuration() const
{
    if (m_dur <= 0) {
        return 0;
    }
    const SmilDuration repeated = computeRepeatDuration();
    if (!m_options.end) {
        return repeated;
    }
    // The end offset counts from the start of the timeline, so the begin is taken off first: an
    // end of 5 and a begin of 2 leave 3. An end before the begin gives 0 rather than a negative
    // duration.
    const SmilDuration untilEnd = std::max<SmilDuration>(0, *m_options.end - effectiveBegin());
    return untilEnd < repeated ? untilEnd : repeated;
}

bool SmilAnimation::holdsOneValueFromTheStart() const
{
    // Motion is left out because its values are key points, not attribute values. A begin below
    // zero is accepted, since the animation is then already running at time 0.
    if (m_type == SmilAnimationType::animateMotion || !m_values || m_values->isEmpty() || m_accumulate
        || m_options.isPaused || m_begin > 0 || m_dur <= 0 || m_options.end
        || !m_options.beginConditions.isEmpty() || !m_options.endConditions.isEmpty()) {
        return false;
    }
    const QVariant &first = m_values->first();
    if (!std::all_of(m_values->cbegin(), m_values->cend(), [&first](const QVariant &value) { return value == first; })) {
        return false;
    }
    // With equal values the playback direction does not matter, so only what happens after the end
    // is left to decide.
    return computeActiveDuration() == kSmilIndefiniteTime || m_fill == SmilFillMode::freeze
           || m_fill == SmilFillMode::both;
}

SmilDuration SmilAnimation::getEffectiveEndTime() const
{
    return effectiveBegin() + computeActiveDuration();
}

double SmilAnimation::resolveDirectedProgress(int iteration, double progress) const
{
    const bool odd = iteration % 2 != 0;
    switch (m_options.playbackDirection) {
    case SmilPlaybackDirection::normal:
        return progress;
    case SmilPlaybackDirection::reverse:
        return 1 - progress;
    case SmilPlaybackDirection::alternate:
        return odd ? 1 - progress : progress;
    case SmilPlaybackDirection::alternateReverse:
        return odd ? progress : 1 - progress;
    }
    return progress;
}

AnimationProgress SmilAnimation::computeProgressAtEnd(SmilDuration begin, SmilDuration end) const
{
    if (m_dur <= 0) {
        return {0, resolveDirectedProgress(0, 1)};
    }
    const SmilDuration active = end - begin;
    // An active duration of zero freezes on the first frame, not the last.
    if (active <= 0) {
        return {0, resolveDirectedProgress(0, 0)};
    }
    // When the repeat count set the end, the position is taken from the count itself, because the
    // scaled duration may be rounded. The tolerance is one duration unit. A count of 2.5 gives
    // iteration 2 at 0.5.
    if (std::isfinite(m_repeatCount) && m_repeatCount > 0
        && std::abs(active - smilScaledDuration(m_dur, m_repeatCount)) <= 1) {
        const double whole = std::floor(m_repeatCount);
        int iteration = int(std::min<double>(whole, INT_MAX));
        double fraction = m_repeatCount - whole;
        // A whole count ends at the close of its last iteration, not at the start of the next: 3
        // gives iteration 2 at progress 1.
        if (fraction == 0) {
            --iteration;
            fraction = 1;
        }
        return {iteration, resolveDirectedProgress(iteration, fraction)};
    }
    // Here the end came from repeatDur or the end offset. A duration of 2 with 5 active gives
    // iteration 2 at 0.5; with 4 active the remainder is 0, so it is iteration 1 at progress 1.
    int iteration = smilRuntimeIteration(active, m_dur);
    const SmilDuration remainder = active % m_dur;
    double progress = 1;
    if (remainder != 0 || iteration == 0) {
        progress = double(remainder) / double(m_dur);
    } else {
        --iteration;
    }
    return {iteration, resolveDirectedProgress(iteration, smilRuntimeSnappedProgress(progress))};
}

void SmilAnimation::show(AnimationProgress position)
{
    // The position is recorded even when no value comes out of it.
    m_contribution = position;
    const QVariant value = computeValue(position.iteration, position.progress);
    // Without a value the attribute keeps whatever it shows.
    if (value.isValid()) {
        applyValue(value);
    }
}

void SmilAnimation::showNothing()
{
    m_contribution.reset();
    clearValue();
}

void SmilAnimation::updateForTime(SmilDuration time)
{
    if (m_options.isPaused) {
        return;
    }
    const SmilDuration begin = effectiveBegin();
    const SmilDuration end = getEffectiveEndTime();
    if (m_dur <= 0) {
        // Without a simple duration the animation is never active; a freeze shows its final
        // value at every time, before its begin too.
        m_active = false;
        if (smilRuntimeFillsForwards(m_fill)) {
            show({0, 1});
        } else {
            showNothing();
        }
        return;
    }
    if (time < begin) {
        m_active = false;
        if (smilRuntimeFillsBackwards(m_fill)) {
            show({0, resolveDirectedProgress(0, 0)});
        } else {
            showNothing();
        }
        return;
    }
    // The active interval includes its begin but not its end, so a time equal to the end already
    // counts as after it.
    if (time < end) {
        m_active = true;
        const SmilDuration elapsed = time - begin;
        const int iteration = smilRuntimeIteration(elapsed, m_dur);
        m_currentIteration = iteration;
        m_simpleTime = elapsed % m_dur;
        const double progress = smilRuntimeSnappedProgress(double(m_simpleTime) / double(m_dur));
        show({iteration, resolveDirectedProgress(iteration, progress)});
        return;
    }
    m_active = false;
    if (smilRuntimeFillsForwards(m_fill)) {
        show(computeProgressAtEnd(begin, end));
    } else {
        showNothing();
    }
}
