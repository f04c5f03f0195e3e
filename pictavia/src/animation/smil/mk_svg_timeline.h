#pragma once

#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_smil_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// A snapshot of a timeline for diagnostics.
struct TimelineInfo
{
    SmilDuration currentTime = 0;
    SmilDuration totalDuration = 0;
    int animationCount = 0;
    int activeCount = 0;
    double playbackRate = 1;

    // The current time as a fraction of the total, 0..1; 0 for an empty timeline.
    double progress() const;
    // "TimelineInfo(progress: 50.0%, active: 1/2)".
    QString toString() const;
};

// Plays the animations of one document: resolves every begin (offsets, other animations' begin,
// end and repeat, events, indefinite), computes the length of the timeline, and on every seek or
// event moves each animation to the time, combines the animations of one attribute and raises
// the begin, end and repeat events that start the animations waiting for them.
// Interface thread only.
class SvgTimeline
{
public:
    // The order of the list is the animations' priority: a later one lies over an earlier one.
    explicit SvgTimeline(QList<std::shared_ptr<SmilAnimation>> animations);

    const QList<std::shared_ptr<SmilAnimation>> &animations() const { return m_animations; }
    SmilDuration currentTime() const { return m_currentTime; }
    // The indefinite time when an animation never ends; 10 s when every animation ends at 0.
    SmilDuration totalDuration() const { return m_totalDuration; }

    // Moves every animation to the time, clamped to 0..the total duration.
    void seek(SmilDuration time);
    // Starts (or restarts) the animations that wait for the event on the element, or for the
    // event on no element in particular when `elementId` is none; then updates at the current
    // time.
    void triggerEvent(const std::optional<QString> &elementId, const QString &eventName);

    QList<std::shared_ptr<SmilAnimation>> getActiveAnimations() const;
    bool hasEventBasedAnimations() const { return !m_eventListeners.isEmpty(); }

    // The speed the caller plays the timeline at; the timeline itself never reads it.
    double playbackRate() const { return m_playbackRate; }
    // Throws MkArgumentException "Playback rate must be positive" unless the rate is above 0.
    void setPlaybackRate(double rate);

    TimelineInfo getInfo() const;
    // "SvgTimeline(time: 500ms / 2000ms, active: 1/2, rate: 1.0x)".
    QString toString() const;

    // The diagnostics of the begin resolution, as printed.
    static QString circularDependencyMessage(qsizetype count);
    static QString unresolvedBeginMessage(qsizetype count);

private:
    void buildDependencyGraph();
    void initializeEventBasedAnimations();
    void resolveTimingConditions();
    std::optional<SmilDuration> resolveSyncbaseCondition(const SyncbaseCondition &condition) const;
    SmilDuration computeTotalDuration() const;
    void updateAnimations(SmilDuration time);
    void applyAnimationSandwichModel();
    void triggerSyncbaseEvent(const SmilAnimation &source, SyncbaseType kind,
                              std::optional<int> repeat, SmilDuration time);
    void dispatchAnimationDomEvent(const SmilAnimation &source, const QString &eventName,
                                   SmilDuration time);
    void activateAnimationByEvent(SmilAnimation &animation, const QString &eventName,
                                  const std::optional<QString> &elementId, SmilDuration time);
    static QString getEventKey(const std::optional<QString> &elementId, const QString &eventName);

    // Begin resolution steps.
    QSet<const SmilAnimation *> detectCircularDependencies() const;
    bool canResolve(const SmilAnimation &animation, const QSet<const SmilAnimation *> &resolved,
                    const QSet<const SmilAnimation *> &cycles) const;
    SmilDuration resolveBeginTime(const SmilAnimation &animation,
                                  const QSet<const SmilAnimation *> &resolved,
                                  const QSet<const SmilAnimation *> &cycles) const;
    const SmilAnimation *referencedAnimation(const QString &id) const;

    QList<std::shared_ptr<SmilAnimation>> m_animations;
    SmilDuration m_currentTime = 0;
    SmilDuration m_totalDuration = 0;
    double m_playbackRate = 1;
    QHash<QString, SmilAnimation *> m_animationsById;
    // The animations whose begin or end list refers to an animation, once per such condition.
    QHash<const SmilAnimation *, QList<SmilAnimation *>> m_dependents;
    QHash<const SmilAnimation *, SmilDuration> m_resolvedBeginTimes;
    // Animations waiting for an event, by "element:event" (":event" without an element).
    QHash<QString, QList<SmilAnimation *>> m_eventListeners;
    // Animations that drive one attribute of one node together, in list order; only groups of
    // two or more.
    QList<QList<SmilAnimation *>> m_sharedAttributeGroups;
};
