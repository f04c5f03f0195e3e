#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/smil/mk_cubic_bezier.h"
#include "pictavia/src/animation/smil/mk_smil_enums.h"
#include "pictavia/src/animation/smil/mk_smil_time.h"
#include "pictavia/src/animation/smil/mk_step_timing.h"
#include "pictavia/src/animation/smil/mk_timing_condition.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

class MotionPath;
class SvgNode;

// An iteration and the progress within it (0..1, direction applied).
struct AnimationProgress
{
    int iteration = 0;
    double progress = 0;
};

// The optional parts of an animation, each with its default.
struct SmilAnimationOptions
{
    // The key under which syncbase conditions of other animations find this one.
    std::optional<QString> id;
    // A motion animation keeps its path data in `from` and its rotate text in `to`.
    QVariant from;
    QVariant to;
    QVariant by;
    // A single offset from the start of the timeline.
    std::optional<SmilDuration> end;
    // The begin and end lists when they are more than a single offset.
    QList<TimingCondition> beginConditions;
    QList<TimingCondition> endConditions;
    bool isPaused = false;
    // One step timing per interval between values; only CSS animations have them.
    std::optional<QList<StepTiming>> keySteps;
    SmilPlaybackDirection playbackDirection = SmilPlaybackDirection::normal;
    // Upper bound of the repeated duration.
    std::optional<SmilDuration> repeatDur;
};

// One animation of one attribute of one element, from a SMIL animation element or a converted
// CSS animation, with the runtime state that the timeline drives. Values are attribute values
// (an invalid QVariant is none); a motion animation keeps its key points in `values`.
class SmilAnimation
{
public:
    // Throws MkArgumentException when key times are not one per value, or in spline mode when
    // key splines are not one per interval. Without values nothing is checked. In paced mode
    // without key times the key times are generated from the distances between the values.
    SmilAnimation(bool accumulate, SmilAdditiveMode additive, QString attributeName,
                  SvgAttributeType attributeType, SmilDuration begin, SmilCalcMode calcMode,
                  SmilDuration dur, SmilFillMode fill, std::optional<QList<CubicBezier>> keySplines,
                  std::optional<QList<double>> keyTimes, double repeatCount,
                  std::shared_ptr<SvgNode> targetNode, SmilAnimationType type,
                  std::optional<QVariantList> values, SmilAnimationOptions options = {});

    const std::optional<QString> &id() const { return m_options.id; }
    SmilAnimationType type() const { return m_type; }
    // Shared: an animation of an element that a script took out of the tree stays valid.
    const std::shared_ptr<SvgNode> &targetNode() const { return m_targetNode; }
    // "transform" for motion animations.
    const QString &attributeName() const { return m_attributeName; }
    SvgAttributeType attributeType() const { return m_attributeType; }
    const QVariant &from() const { return m_options.from; }
    const QVariant &to() const { return m_options.to; }
    const QVariant &by() const { return m_options.by; }
    const std::optional<QVariantList> &values() const { return m_values; }
    const std::optional<QList<double>> &keyTimes() const { return m_keyTimes; }
    const std::optional<QList<double>> &pacedKeyTimes() const { return m_pacedKeyTimes; }
    const std::optional<QList<CubicBezier>> &keySplines() const { return m_keySplines; }
    const std::optional<QList<StepTiming>> &keySteps() const { return m_options.keySteps; }
    // Zero or less: no simple duration.
    SmilDuration dur() const { return m_dur; }
    // 0 when the begin attribute was a condition list.
    SmilDuration begin() const { return m_begin; }
    const std::optional<SmilDuration> &end() const { return m_options.end; }
    // Infinite for "indefinite"; fractions allowed.
    double repeatCount() const { return m_repeatCount; }
    const std::optional<SmilDuration> &repeatDur() const { return m_options.repeatDur; }
    const QList<TimingCondition> &beginConditions() const { return m_options.beginConditions; }
    const QList<TimingCondition> &endConditions() const { return m_options.endConditions; }
    SmilFillMode fill() const { return m_fill; }
    SmilCalcMode calcMode() const { return m_calcMode; }
    SmilPlaybackDirection playbackDirection() const { return m_options.playbackDirection; }
    SmilAdditiveMode additive() const { return m_additive; }
    bool accumulate() const { return m_accumulate; }
    // A paused animation ignores time updates.
    bool isPaused() const { return m_options.isPaused; }
    void setPaused(bool paused) { m_options.isPaused = paused; }

    // Runtime state, written by the runtime and the timeline.
    bool active() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    // 0 for the first iteration.
    int currentIteration() const { return m_currentIteration; }
    void setCurrentIteration(int iteration) { m_currentIteration = iteration; }
    // Elapsed within the current iteration.
    SmilDuration simpleTime() const { return m_simpleTime; }
    void setSimpleTime(SmilDuration time) { m_simpleTime = time; }
    // Chosen by the timeline or an event; the effective begin when set.
    const std::optional<SmilDuration> &resolvedBegin() const { return m_resolvedBegin; }
    void setResolvedBegin(std::optional<SmilDuration> begin) { m_resolvedBegin = begin; }

    // The value to write at a progress (0..1, direction applied) of an iteration: the raw value
    // with the additive step on the target's base value. None when there is no value.
    QVariant computeValue(int iteration, double progress) const;
    // The value before the additive step, accumulation included.
    QVariant computeRawValue(int iteration, double progress) const;
    // What the animation contributes on top of a base; without a base, on the target's base
    // value. For the priority model, which passes the sum of lower animations as the base.
    QVariant applyAdditiveWithBase(const QVariant &value, const QVariant &base) const;

    // Writes the animated value into the target's attribute, creating the attribute (with the
    // neutral base value of its type) when the target has none.
    void applyValue(const QVariant &value);
    // The target's attribute shows its base value again.
    void clearValue();

    // "SmilAnimation(type: SmilAnimationType.animate, attribute: x, dur: 0:00:02.000000,
    // active: false)".
    QString toString() const;

    // --- Runtime (mk_smil_animation_runtime) ---
    // Moves the animation to a time of the timeline: whether it is active, in which iteration
    // and at which progress, and writes or clears its value. A paused animation does nothing.
    void updateForTime(SmilDuration time);
    // The resolved begin when set, else the declared begin.
    SmilDuration effectiveBegin() const { return m_resolvedBegin.value_or(m_begin); }
    // The effective begin plus the active duration.
    SmilDuration getEffectiveEndTime() const;
    // The repeated duration cut by `end`; zero without a simple duration.
    SmilDuration computeActiveDuration() const;
    // The smaller of dur × repeatCount and repeatDur; the indefinite time when neither bounds it.
    SmilDuration computeRepeatDuration() const;
    // Shows one and the same value from time 0 on for ever: all its values are equal, it
    // accumulates nothing, begins at once without conditions or an end, and repeats endlessly
    // or stays frozen. Its first frame is its last.
    bool holdsOneValueFromTheStart() const;
    // What the last update showed: the iteration and the directed progress of an active, frozen
    // or backwards-filling animation; none when it showed nothing.
    const std::optional<AnimationProgress> &contribution() const { return m_contribution; }

private:
    // An infinite or NaN factor gives the indefinite time.
    static SmilDuration multiplyDuration(SmilDuration duration, double factor);
    // Where a frozen animation stands.
    AnimationProgress computeProgressAtEnd(SmilDuration begin, SmilDuration end) const;
    double resolveDirectedProgress(int iteration, double progress) const;
    void show(AnimationProgress position);
    void showNothing();

    QVariant applyAdditive(const QVariant &raw) const;
    // The base value of the target's attribute; none when there is no such attribute.
    QVariant targetBaseValue() const;
    QVariant identityBaseValueFor(const QVariant &animated) const;

    // mk_smil_animation_value_computation.cpp
    QVariant computeSimpleValue(double progress) const;
    QVariant computeValuesBasedValue(double progress) const;
    QVariant computeDiscreteValue(double progress) const;
    QVariant interpolate(const QVariant &a, const QVariant &b, double progress) const;
    QVariant addValues(const QVariant &a, const QVariant &b) const;
    QVariant applyAccumulate(const QVariant &value, int iteration) const;
    QVariant computeFinalValue() const;

    // mk_smil_animation_motion_value.cpp
    QVariant computeMotionValue(int iteration, double progress) const;
    QVariant computeDiscreteMotionValue(const MotionPath &path, const QList<double> &keyPoints,
                                        const QList<double> &keyTimes, int iteration,
                                        double progress) const;
    double applyMotionSpline(const QList<double> &keyTimes, const QList<CubicBezier> &keySplines,
                             double progress) const;
    QString motionValueText(const MotionPath &path, QPointF position, double angle,
                            int iteration) const;
    const MotionPath &motionPath(const QString &pathData) const;

    SmilAnimationType m_type;
    std::shared_ptr<SvgNode> m_targetNode;
    QString m_attributeName;
    SvgAttributeType m_attributeType;
    std::optional<QVariantList> m_values;
    std::optional<QList<double>> m_keyTimes;
    std::optional<QList<double>> m_pacedKeyTimes;
    std::optional<QList<CubicBezier>> m_keySplines;
    SmilDuration m_dur;
    SmilDuration m_begin;
    double m_repeatCount;
    SmilFillMode m_fill;
    SmilCalcMode m_calcMode;
    SmilAdditiveMode m_additive;
    bool m_accumulate;
    SmilAnimationOptions m_options;

    bool m_active = false;
    int m_currentIteration = 0;
    SmilDuration m_simpleTime = 0;
    std::optional<SmilDuration> m_resolvedBegin;
    std::optional<AnimationProgress> m_contribution;

    // The path of a motion animation, measured on first use: its data never changes.
    mutable std::shared_ptr<const MotionPath> m_motionPath;
    mutable QString m_motionPathData;
};
