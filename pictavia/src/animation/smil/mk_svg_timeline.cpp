/*
 * Runs a set of SMIL animations on one clock: it works out when each begins, moves them to a given
 * time and merges the values of those that share a target attribute. The constructor depends on
 * its order: ids are indexed first, begins are resolved from them, and the total duration follows
 * from the begins. After that, seek and triggerEvent both end in updateAnimations, which updates
 * the animations, merges the shared groups and then fires the triggers that start dependents. The
 * maps and groups hold raw pointers to animations that m_animations keeps alive.
 */
#include "pictavia/src/animation/smil/mk_svg_timeline.h"

#include "foundation/mk_exceptions.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace {

// Bounds the passes of resolveTimingConditions. unresolvedBeginMessage spells the number out, so
// the two must change together.
constexpr int kSvgTimelineResolutionPasses = 10;
// The length given to a timeline that has animations, none of which ends after zero.
constexpr SmilDuration kSvgTimelineEmptyLength = 10 * kSmilMicrosecondsPerSecond;

// True when nothing but an outside event can start the animation. A single offset or syncbase
// condition makes it false. The test for an empty list is needed because all_of is true for one,
// and an animation without begin conditions would then never start by itself.
bool svgTimelineHasOnlyEventConditions(const SmilAnimation &animation)
{
    const QList<TimingCondition> &conditions = animation.beginConditions();
    return !conditions.isEmpty()
           && std::all_of(conditions.begin(), conditions.end(), [](const TimingCondition &condition) {
                  return std::holds_alternative<EventCondition>(condition)
                         || std::holds_alternative<IndefiniteCondition>(condition);
              });
}

QString svgTimelineMilliseconds(SmilDuration time)
{
    // Integer division drops the fraction: 1'999 microseconds print as "1".
    return QString::number(time / kSmilMicrosecondsPerMillisecond);
}

} // namespace

double TimelineInfo::progress() const
{
    // An empty timeline has a total of 0, which must not become a divisor.
    if (totalDuration == 0) {
        return 0;
    }
    return std::clamp(double(currentTime) / double(totalDuration), 0.0, 1.0);
}

QString TimelineInfo::toString() const
{
    return QStringLiteral("TimelineInfo(progress: ") + QString::number(progress() * 100, 'f', 1)
           + QStringLiteral("%, active: ") + QString::number(activeCount) + QLatin1Char('/')
           + QString::number(animationCount) + QLatin1Char(')');
}

SvgTimeline::SvgTimeline(QList<std::shared_ptr<SmilAnimation>> animations)
    : m_animations(std::move(animations))
{
    // The loops below dereference each entry unchecked, so nulls have to go first.
    // SmilParser::parseAnimateMotion returns null for an element it cannot use.
    m_animations.removeAll(nullptr);
    buildDependencyGraph();
    initializeEventBasedAnimations();
    resolveTimingConditions();
    // Computed once, from the begins just resolved. A begin that a trigger moves later does not
    // change it.
    m_totalDuration = computeTotalDuration();

    // Groups the animations by target node and attribute name, keeping list order inside each
    // group. `order` records the keys as they first appear, because a QHash has no dependable
    // iteration order.
    QHash<QPair<const SvgNode *, QString>, QList<SmilAnimation *>> byAttribute;
    QList<QPair<const SvgNode *, QString>> order;
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        const QPair<const SvgNode *, QString> key(animation->targetNode().get(),
                                                  animation->attributeName());
        QList<SmilAnimation *> &group = byAttribute[key];
        // An empty group was just created by the lookup above, so its key is new.
        if (group.isEmpty()) {
            order.append(key);
        }
        group.append(animation.get());
    }
    for (const auto &key : std::as_const(order)) {
        // An attribute with one animation needs no merging and gets no group.
        if (byAttribute.value(key).size() > 1) {
            m_sharedAttributeGroups.append(byAttribute.value(key));
        }
    }
}

const SmilAnimation *SvgTimeline::referencedAnimation(const QString &id) const
{
    return m_animationsById.value(id, nullptr);
}

// Indexes the ids in a first loop and the references in a second, because a condition may name an
// animation that stands later in the list. When two animations have the same id, the later one
// replaces the earlier in the index.
void SvgTimeline::buildDependencyGraph()
{
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        if (animation->id()) {
            m_animationsById.insert(*animation->id(), animation.get());
        }
    }
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        for (const TimingCondition &condition : animation->beginConditions()) {
            if (const auto *syncbase = std::get_if<SyncbaseCondition>(&condition)) {
                // A reference to an unknown id leaves no entry; resolveBeginTime skips such a
                // condition as well.
                if (const SmilAnimation *source = referencedAnimation(syncbase->id)) {
                    m_dependents[source].append(animation.get());
                }
            } else if (const auto *event = std::get_if<EventCondition>(&condition)) {
                // A condition without a target is filed under an empty id, for example ":click".
                m_eventListeners[getEventKey(event->targetId, event->eventName)].append(
                    animation.get());
            }
        }
        for (const TimingCondition &condition : animation->endConditions()) {
            if (const auto *syncbase = std::get_if<SyncbaseCondition>(&condition)) {
                if (const SmilAnimation *source = referencedAnimation(syncbase->id)) {
                    m_dependents[source].append(animation.get());
                }
            }
        }
    }
}

// Event-driven animations wait at the indefinite time until activateAnimationByEvent gives them a
// real begin.
void SvgTimeline::initializeEventBasedAnimations()
{
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        if (svgTimelineHasOnlyEventConditions(*animation)) {
            animation->setResolvedBegin(kSmilIndefiniteTime);
        }
    }
}

// Returns the animations at which a loop closes, not all of its members. If A begins on B and B on
// A, the walk from A meets A again while at B, so the set holds only A. One such point is enough
// for canResolve and resolveBeginTime to break the loop.
QSet<const SmilAnimation *> SvgTimeline::detectCircularDependencies() const
{
    QSet<const SmilAnimation *> cycles;
    // `visited` holds each animation ever entered, `stack` only those on the current path. Meeting
    // one that is visited but no longer on the path is a shared source, not a loop.
    QSet<const SmilAnimation *> visited;
    QSet<const SmilAnimation *> stack;
    // Iterative depth-first walk over begin references: a long chain must not exhaust the stack.
    struct Frame
    {
        // `next` is the condition to look at when the walk comes back to this animation, so no
        // condition is followed twice.
        const SmilAnimation *animation;
        qsizetype next;
    };
    for (const std::shared_ptr<SmilAnimation> &start : std::as_const(m_animations)) {
        if (visited.contains(start.get()) || cycles.contains(start.get())) {
            continue;
        }
        QList<Frame> frames;
        frames.append({start.get(), 0});
        visited.insert(start.get());
        stack.insert(start.get());
        while (!frames.isEmpty()) {
            // This reference is fetched anew in each round, because the append at the end of the
            // loop may move the frames in memory.
            Frame &frame = frames.last();
            const QList<TimingCondition> &conditions = frame.animation->beginConditions();
            const SmilAnimation *child = nullptr;
            while (frame.next < conditions.size() && !child) {
                if (const auto *syncbase = std::get_if<SyncbaseCondition>(&conditions.at(frame.next))) {
                    child = referencedAnimation(syncbase->id);
                }
                ++frame.next;
            }
            // All conditions are used up, so the animation leaves the current path.
            if (!child) {
                stack.remove(frame.animation);
                frames.removeLast();
                continue;
            }
            if (cycles.contains(child)) {
                continue;
            }
            // The child is still on the current path, so this reference closes a loop.
            if (stack.contains(child)) {
                cycles.insert(child);
                continue;
            }
            if (visited.contains(child)) {
                continue;
            }
            visited.insert(child);
            stack.insert(child);
            frames.append({child, 0});
        }
    }
    return cycles;
}

// One usable condition is enough; the others may still be waiting. resolveBeginTime must be able
// to give a time whenever this returns true.
bool SvgTimeline::canResolve(const SmilAnimation &animation,
                             const QSet<const SmilAnimation *> &resolved,
                             const QSet<const SmilAnimation *> &cycles) const
{
    const QList<TimingCondition> &conditions = animation.beginConditions();
    if (conditions.isEmpty() || svgTimelineHasOnlyEventConditions(animation)) {
        return true;
    }
    // An offset needs no other animation, so it settles the question before any syncbase is looked
    // at.
    for (const TimingCondition &condition : conditions) {
        if (std::holds_alternative<OffsetCondition>(condition)) {
            return true;
        }
    }
    for (const TimingCondition &condition : conditions) {
        if (const auto *syncbase = std::get_if<SyncbaseCondition>(&condition)) {
            const SmilAnimation *source = referencedAnimation(syncbase->id);
            // A missing source counts as usable, since no later pass will bring it. A source in
            // `cycles` counts too, otherwise the members of a loop would wait for each other until
            // the passes run out.
            if (!source || resolved.contains(source) || cycles.contains(source)) {
                return true;
            }
        }
    }
    return false;
}

// Takes the earliest of all known candidates: an offset of 2 s and a syncbase that works out at
// 1.5 s give 1.5 s. Event and indefinite conditions add no candidate when they stand beside
// others.
SmilDuration SvgTimeline::resolveBeginTime(const SmilAnimation &animation,
                                           const QSet<const SmilAnimation *> &resolved,
                                           const QSet<const SmilAnimation *> &cycles) const
{
    if (svgTimelineHasOnlyEventConditions(animation)) {
        return kSmilIndefiniteTime;
    }
    std::optional<SmilDuration> earliest;
    const auto consider = [&earliest](std::optional<SmilDuration> candidate) {
        if (candidate && (!earliest || *candidate < *earliest)) {
            earliest = candidate;
        }
    };
    for (const TimingCondition &condition : animation.beginConditions()) {
        if (const auto *offset = std::get_if<OffsetCondition>(&condition)) {
            consider(offset->offset);
        } else if (const auto *syncbase = std::get_if<SyncbaseCondition>(&condition)) {
            const SmilAnimation *source = referencedAnimation(syncbase->id);
            if (!source) {
                continue;
            }
            // Once the source has been resolved, the normal calculation in the other branch
            // applies, even for a member of a loop.
            if (cycles.contains(source) && !resolved.contains(source)) {
                // The cycle is broken here: the declared begin stands in for the unresolved one.
                consider(source->begin() + syncbase->offset);
            } else {
                consider(resolveSyncbaseCondition(*syncbase));
            }
        }
    }
    // Without a candidate the declared begin is used: there were no conditions, or the syncbases
    // named only unknown ids.
    return earliest.value_or(animation.begin());
}

// Repeats over the list until nothing more can be resolved. A chain listed in dependency order is
// done in one pass, because results count at once within the pass; listed in reverse, it gains one
// link per pass.
void SvgTimeline::resolveTimingConditions()
{
    QSet<const SmilAnimation *> resolved;
    const QSet<const SmilAnimation *> cycles = detectCircularDependencies();
    if (!cycles.isEmpty()) {
        qDebug().noquote() << circularDependencyMessage(cycles.size());
    }
    for (int pass = 0; pass < kSvgTimelineResolutionPasses; ++pass) {
        bool progressed = false;
        for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
            if (resolved.contains(animation.get()) || !canResolve(*animation, resolved, cycles)) {
                continue;
            }
            // Stored before the next animation is looked at, as resolveSyncbaseCondition reads the
            // begin of its source from this map.
            m_resolvedBeginTimes.insert(animation.get(), resolveBeginTime(*animation, resolved, cycles));
            resolved.insert(animation.get());
            progressed = true;
        }
        // A pass without progress would only repeat itself.
        if (!progressed) {
            break;
        }
    }
    qsizetype unresolved = 0;
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        if (!resolved.contains(animation.get())) {
            ++unresolved;
            // Animations left over are given an entry as well, so that the loop below finds a
            // value for each one.
            m_resolvedBeginTimes.insert(animation.get(), kSmilIndefiniteTime);
        }
    }
    if (unresolved > 0) {
        qDebug().noquote() << unresolvedBeginMessage(unresolved);
    }
    // The begins are handed over only after the passes, when the map is complete.
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        animation->setResolvedBegin(m_resolvedBeginTimes.value(animation.get()));
    }
}

QString SvgTimeline::circularDependencyMessage(qsizetype count)
{
    return QStringLiteral("SMIL timing: Detected ") + QString::number(count)
           + QStringLiteral(" animation(s) in circular dependency chains. Breaking cycles gracefully.");
}

QString SvgTimeline::unresolvedBeginMessage(qsizetype count)
{
    return QStringLiteral("SMIL timing: After 10 passes, ") + QString::number(count)
           + QStringLiteral(" animation(s) still have unresolved begin times. Treating as indefinite.");
}

// With a source that begins at 1 s, lasts 2 s and repeats 3 times, and an offset of 0.5 s, `end`
// gives 1 + 6 + 0.5 = 7.5 s and the second repeat gives 1 + 4 + 0.5 = 5.5 s. An unknown id gives
// nothing.
std::optional<SmilDuration> SvgTimeline::resolveSyncbaseCondition(const SyncbaseCondition &condition) const
{
    const SmilAnimation *source = referencedAnimation(condition.id);
    if (!source) {
        return std::nullopt;
    }
    // A source that has no resolved begin yet counts with its declared one.
    const SmilDuration base = m_resolvedBeginTimes.value(source, source->begin());
    SmilDuration time = base;
    switch (condition.type) {
    case SyncbaseType::begin:
        break;
    case SyncbaseType::end:
        // An infinite count counts once here; a NaN count too, as it has no end of its own.
        time = base
               + smilScaledDuration(source->dur(), std::isfinite(source->repeatCount())
                                                        ? source->repeatCount()
                                                        : 1.0);
        break;
    case SyncbaseType::repeat:
        // A repeat condition without a number means the first repeat.
        time = base + smilScaledDuration(source->dur(), condition.repeat.value_or(1));
        break;
    }
    return time + condition.offset;
}

// The total is the latest end among the animations. A single end equal to the indefinite time
// makes the whole timeline indefinite, and a timeline without animations has length 0.
SmilDuration SvgTimeline::computeTotalDuration() const
{
    if (m_animations.isEmpty()) {
        return 0;
    }
    SmilDuration largest = 0;
    bool unbounded = false;
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        const SmilDuration end = animation->effectiveBegin() + animation->computeActiveDuration();
        if (end == kSmilIndefiniteTime) {
            unbounded = true;
        } else if (end >= 0 && end > largest) {
            largest = end;
        }
    }
    if (unbounded) {
        return kSmilIndefiniteTime;
    }
    // If no end lies after zero, the default length still leaves a range to seek in.
    return largest == 0 ? kSvgTimelineEmptyLength : largest;
}

// Times outside the timeline move to its nearest end: with a total of 8 s, 9 s becomes 8 s and a
// negative time becomes 0. m_currentTime must be set before the update, because the triggers fired
// there use it to update dependents.
void SvgTimeline::seek(SmilDuration time)
{
    m_currentTime = std::clamp<SmilDuration>(time, 0, m_totalDuration);
    updateAnimations(m_currentTime);
}

// Changes are found by comparing each animation with its state before the update, so the snapshot
// has to be complete before the first updateForTime.
void SvgTimeline::updateAnimations(SmilDuration time)
{
    // Kept at the same index as the animation in m_animations.
    struct Before
    {
        bool active;
        int iteration;
    };
    QList<Before> before;
    before.reserve(m_animations.size());
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        before.append({animation->active(), animation->currentIteration()});
    }
    for (const std::shared_ptr<SmilAnimation> &animation : std::as_const(m_animations)) {
        animation->updateForTime(time);
    }
    // Runs after the whole list is updated, because a merged value needs the current contribution
    // of each member.
    applyAnimationSandwichModel();
    // A trigger may start an animation that stands further down the list. That one is compared
    // with its snapshot in this same loop and can fire its own triggers, so a chain may run on
    // within one update.
    for (qsizetype index = 0; index < m_animations.size(); ++index) {
        const SmilAnimation &animation = *m_animations.at(index);
        const Before &was = before.at(index);
        // The time test tells a real end from a seek back to before the begin, which also makes an
        // animation inactive but must not start what waits for its end.
        if (was.active && !animation.active() && time >= animation.getEffectiveEndTime()) {
            triggerSyncbaseEvent(animation, SyncbaseType::end, std::nullopt, time);
            dispatchAnimationDomEvent(animation, QStringLiteral("endEvent"), time);
        }
        if (!was.active && animation.active()) {
            triggerSyncbaseEvent(animation, SyncbaseType::begin, std::nullopt, time);
            dispatchAnimationDomEvent(animation, QStringLiteral("beginEvent"), time);
        }
        if (animation.active() && animation.currentIteration() > was.iteration) {
            // One large step can pass several repeats, and each fires by its number: going from
            // iteration 1 to 4 fires 2, 3 and 4.
            for (int repeat = was.iteration + 1; repeat <= animation.currentIteration(); ++repeat) {
                triggerSyncbaseEvent(animation, SyncbaseType::repeat, repeat, time);
            }
        }
    }
}

void SvgTimeline::applyAnimationSandwichModel()
{
    // Every animation that shows something at this time takes part, in priority order; one that
    // shows nothing leaves what the others write alone.
    for (const QList<SmilAnimation *> &group : std::as_const(m_sharedAttributeGroups)) {
        QVariant value;
        SmilAnimation *writer = nullptr;
        // The value starts out invalid, meaning there is no base yet. Each contributing animation
        // combines its own value with the result so far, so later ones in the list build on or
        // replace earlier ones.
        for (SmilAnimation *animation : group) {
            const std::optional<AnimationProgress> &position = animation->contribution();
            if (!position) {
                continue;
            }
            writer = animation;
            value = animation->applyAdditiveWithBase(
                animation->computeRawValue(position->iteration, position->progress), value);
        }
        // Only the last contributor writes, and it writes the merged result. If no member
        // contributes, the attribute is not touched here.
        if (writer && value.isValid()) {
            writer->applyValue(value);
        }
    }
}

// Moves the begin of each dependent whose begin condition matches this source and kind.
void SvgTimeline::triggerSyncbaseEvent(const SmilAnimation &source, SyncbaseType kind,
                                       std::optional<int> repeat, SmilDuration time)
{
    // Without an id no condition can refer to the source.
    if (!source.id()) {
        return;
    }
    const QList<SmilAnimation *> dependents = m_dependents.value(&source);
    for (SmilAnimation *dependent : dependents) {
        for (const TimingCondition &condition : dependent->beginConditions()) {
            const auto *syncbase = std::get_if<SyncbaseCondition>(&condition);
            // A dependent may be listed because of some other condition, so each one is matched
            // again by id and kind.
            if (!syncbase || syncbase->id != *source.id() || syncbase->type != kind) {
                continue;
            }
            // A condition that names a repeat number takes only that repeat; one without a number
            // takes each of them.
            if (kind == SyncbaseType::repeat && syncbase->repeat && syncbase->repeat != repeat) {
                continue;
            }
            // The begin counts from the time of this update. The dependent is then updated at once
            // instead of waiting for the next seek.
            dependent->setResolvedBegin(time + syncbase->offset);
            dependent->updateForTime(m_currentTime);
        }
    }
}

// Lets animations listen to the events of other animations, through the same listener table as
// outside events.
void SvgTimeline::dispatchAnimationDomEvent(const SmilAnimation &source, const QString &eventName,
                                            SmilDuration time)
{
    // An empty id would form the key under which listeners without a target are filed, and would
    // wake them by mistake.
    if (!source.id() || source.id()->isEmpty()) {
        return;
    }
    const QList<SmilAnimation *> listeners =
        m_eventListeners.value(*source.id() + QLatin1Char(':') + eventName);
    for (SmilAnimation *listener : listeners) {
        activateAnimationByEvent(*listener, eventName, source.id(), time);
    }
}

// The first matching condition sets the begin and ends the search. A condition without a target
// accepts any element.
void SvgTimeline::activateAnimationByEvent(SmilAnimation &animation, const QString &eventName,
                                           const std::optional<QString> &elementId,
                                           SmilDuration time)
{
    for (const TimingCondition &condition : animation.beginConditions()) {
        const auto *event = std::get_if<EventCondition>(&condition);
        if (!event || event->eventName != eventName
            || (event->targetId && event->targetId != elementId)) {
            continue;
        }
        // An event at 3 s with an offset of 0.5 s gives a begin at 3.5 s, so the animation may
        // still have to wait for the clock.
        const SmilDuration begin = time + event->offset;
        m_resolvedBeginTimes.insert(&animation, begin);
        animation.setResolvedBegin(begin);
        animation.updateForTime(m_currentTime);
        return;
    }
}

// Looks up the exact pair of element and event, so listeners filed without a target are reached by
// a call without an element id.
void SvgTimeline::triggerEvent(const std::optional<QString> &elementId, const QString &eventName)
{
    const QList<SmilAnimation *> listeners = m_eventListeners.value(getEventKey(elementId, eventName));
    if (listeners.isEmpty()) {
        return;
    }
    for (SmilAnimation *listener : listeners) {
        activateAnimationByEvent(*listener, eventName, elementId, m_currentTime);
    }
    // The full update lets the shared groups take in the animations that were just started.
    updateAnimations(m_currentTime);
}

// An absent id and an empty one give the same key. dispatchAnimationDomEvent joins its key by hand
// in this form, so a change here must be made there too.
QString SvgTimeline::getEventKey(const std::optional<QString> &elementId, const QString &eventName)
{
    return elementId.value_or(QString()) + QLatin1Char(':') + eventName;
}

QList<std::shared_ptr<SmilAnimation>> SvgTimeline::getActiveAnimations() const
{
    QList<std::shared_ptr<SmilAnimation>> active;
    for (const std::shared_ptr<SmilAnimation> &animation : m_animations) {
        if (animation->active()) {
            active.append(animation);
        }
    }
    return active;
}

// Zero, negative rates and NaN throw, and the previous rate stays in force. The rate is only
// stored and reported here: seek takes timeline time and does not scale it.
void SvgTimeline::setPlaybackRate(double rate)
{
    // NaN is refused too: a rate scales the controller's duration.
    if (!(rate > 0)) {
        throw MkArgumentException(QStringLiteral("Playback rate must be positive"));
    }
    m_playbackRate = rate;
}

// A copy of the state at this moment; later seeks do not change it.
TimelineInfo SvgTimeline::getInfo() const
{
    TimelineInfo info;
    info.currentTime = m_currentTime;
    info.totalDuration = m_totalDuration;
    info.animationCount = int(m_animations.size());
    info.activeCount = int(getActiveAnimations().size());
    info.playbackRate = m_playbackRate;
    return info;
}

// Both times are printed in whole milliseconds, with the fraction dropped.
QString SvgTimeline::toString() const
{
    const TimelineInfo info = getInfo();
    return QStringLiteral("SvgTimeline(time: ") + svgTimelineMilliseconds(m_currentTime)
           + QStringLiteral("ms / ") + svgTimelineMilliseconds(m_totalDuration)
           + QStringLiteral("ms, active: ") + QString::number(info.activeCount) + QLatin1Char('/')
           + QString::number(info.animationCount) + QStringLiteral(", rate: ")
           + svgNumberText(m_playbackRate) + QStringLiteral("x)");
}
