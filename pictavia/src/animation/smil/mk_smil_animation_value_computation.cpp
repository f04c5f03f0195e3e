/*
 * Computes the raw value of an animation at a directed progress. computeRawValue picks the way by
 * type and calc mode: motion and set have their own, discrete mode jumps between values, and the
 * rest interpolate over a value list or between from and to or by. Interpolating and adding go
 * through Interpolators with the attribute type, so the steps here work on values of any type.
 * Accumulation comes last and adds the final value once per finished iteration.
 */
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include "pictavia/src/animation/smil/mk_interpolators.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// The interval of a progress among key times: the first [K[i], K[i+1]] holding it (a boundary
// belongs to the earlier interval) and the local progress there; interval 0 with the progress
// itself when none holds it.
std::pair<qsizetype, double> valueKeyTimeInterval(const QList<double> &keyTimes, double progress)
{
    for (qsizetype index = 0; index + 1 < keyTimes.size(); ++index) {
        const double start = keyTimes[index];
        const double end = keyTimes[index + 1];
        if (start <= progress && progress <= end) {
            // Two equal key times give a local progress of 0 instead of a division by zero: with
            // 0, 0 and 1, a progress of 0 lands in interval 0 at 0.
            return {index, end > start ? (progress - start) / (end - start) : 0.0};
        }
    }
    return {0, progress};
}

} // namespace

QVariant SmilAnimation::computeRawValue(int iteration, double progress) const
{
    // Motion returns early because it accumulates on its own, by shifting the position. A set
    // shows `to` at every progress and accumulates nothing.
    if (m_type == SmilAnimationType::animateMotion) {
        return computeMotionValue(iteration, progress);
    }
    if (m_type == SmilAnimationType::set) {
        return m_options.to;
    }
    QVariant value;
    if (m_calcMode == SmilCalcMode::discrete) {
        value = computeDiscreteValue(progress);
    } else if (m_values && !m_values->isEmpty()) {
        value = computeValuesBasedValue(progress);
    } else {
        value = computeSimpleValue(progress);
    }
    return applyAccumulate(value, iteration);
}

QVariant SmilAnimation::computeSimpleValue(double progress) const
{
    // A missing `from` starts at the target's base value. `to` wins over `by`, which counts from
    // the start: from 10 by 5 ends at 15.
    const QVariant start = m_options.from.isValid() ? m_options.from : targetBaseValue();
    QVariant end = m_options.to;
    if (!end.isValid() && m_options.by.isValid() && start.isValid()) {
        end = addValues(start, m_options.by);
    }
    // With only one end known there is nothing to interpolate, so that value holds for the whole
    // duration.
    if (!start.isValid() || !end.isValid()) {
        return end.isValid() ? end : start;
    }
    return interpolate(start, end, progress);
}

QVariant SmilAnimation::computeValuesBasedValue(double progress) const
{
    const QVariantList &values = *m_values;
    const qsizetype count = values.size();
    // A single value has no interval, and the upper bound count - 2 of the clamp below would be
    // negative.
    if (count == 1) {
        return values.first();
    }
    const std::optional<QList<double>> &keyTimes = m_pacedKeyTimes ? m_pacedKeyTimes : m_keyTimes;
    qsizetype interval = 0;
    double local = progress;
    // Without key times the values are spread evenly: three values at 0.75 scale to 1.5, which is
    // interval 1 at 0.5. At progress 1 the clamp keeps interval 1 with a local progress of 1, so
    // interval + 1 stays inside the list.
    if (!keyTimes) {
        const double scaled = progress * double(count - 1);
        // NaN stays in the first interval rather than becoming an index.
        const double floored = std::isnan(scaled) ? 0.0 : std::floor(scaled);
        interval = qsizetype(std::clamp(floored, 0.0, double(count - 2)));
        local = scaled - double(interval);
    } else {
        std::tie(interval, local) = valueKeyTimeInterval(*keyTimes, progress);
    }
    // The splines are known to be one per interval, but the constructor does not check the step
    // timings, hence the size test there. In spline mode the splines win over the steps.
    if (m_calcMode == SmilCalcMode::spline && m_keySplines) {
        local = m_keySplines->at(interval).transform(local);
    } else if (m_options.keySteps && interval < m_options.keySteps->size()) {
        local = m_options.keySteps->at(interval).transform(local);
    }
    return interpolate(values[interval], values[interval + 1], local);
}

QVariant SmilAnimation::computeDiscreteValue(double progress) const
{
    if (m_values && !m_values->isEmpty()) {
        const QVariantList &values = *m_values;
        // Each value gets an equal share of the duration, the last one included: four values at
        // 0.5 give index 2. At progress 1 the index would be 4 and is clamped to 3.
        if (!m_keyTimes) {
            const double scaled = std::floor(progress * double(values.size()));
            const double index = std::clamp(std::isnan(scaled) ? 0.0 : scaled, 0.0,
                                            double(values.size() - 1));
            return values[qsizetype(index)];
        }
        const QList<double> &keyTimes = *m_keyTimes;
        // A value holds from its own key time up to the next one. The last value shows at progress
        // 1 and wherever no interval matches.
        for (qsizetype index = 0; index + 1 < keyTimes.size(); ++index) {
            if (keyTimes[index] <= progress && progress < keyTimes[index + 1]) {
                return values[index];
            }
        }
        return values.last();
    }
    // Without a value list, `from` holds until the very end and `to` appears only at progress 1.
    if (progress >= 1 && m_options.to.isValid()) {
        return m_options.to;
    }
    return m_options.from;
}

QVariant SmilAnimation::interpolate(const QVariant &a, const QVariant &b, double progress) const
{
    return Interpolators::interpolate(a, b, m_attributeType, progress);
}

QVariant SmilAnimation::addValues(const QVariant &a, const QVariant &b) const
{
    return Interpolators::add(a, b, m_attributeType);
}

QVariant SmilAnimation::computeFinalValue() const
{
    if (m_values && !m_values->isEmpty()) {
        return m_values->last();
    }
    return m_options.to.isValid() ? m_options.to : m_options.from;
}

// A value of 3 in iteration 2 with a final value of 10 becomes 3 + 10 + 10 = 23. The first
// iteration and a missing value pass through unchanged.
QVariant SmilAnimation::applyAccumulate(const QVariant &value, int iteration) const
{
    if (!m_accumulate || iteration <= 0 || !value.isValid()) {
        return value;
    }
    const QVariant finalValue = computeFinalValue();
    if (!finalValue.isValid()) {
        return value;
    }
    QVariant sum = value;
    for (int step = 0; step < iteration; ++step) {
        sum = addValues(sum, finalValue);
    }
    return sum;
}
