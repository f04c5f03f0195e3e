/*
 * Settles which owner may act on a pointer by ranking the claims held for it. Claims queue in
 * m_claims; tryCommit() chooses among them and stores the winner in m_commits, and from then on
 * that entry alone answers for the pointer. Releasing a claim or ending a pointer leaves the
 * commit standing: it goes only through releaseCommit() or clear(). The down and moved records are
 * kept apart from this and serve hasStationaryPointerOtherThan().
 */
#include "ui/mk_mobile_touch_coordinator.h"

#include <algorithm>

void MkMobileTouchCoordinator::claimPointer(int pointer, const void *owner,
                                            MkMobilePointerDomain domain,
                                            MkMobilePointerIntent intent)
{
    QList<Claim> &claims = m_claims[pointer];
    for (Claim &claim : claims) {
        if (claim.owner == owner) {
            claim.domain = domain;
            claim.intent = intent;
            return;
        }
    }
    claims.append({owner, domain, intent});
}

void MkMobileTouchCoordinator::releasePointer(int pointer, const void *owner)
{
    const auto found = m_claims.find(pointer);
    if (found == m_claims.end()) {
        return;
    }
    found->removeIf([owner](const Claim &claim) { return claim.owner == owner; });
    // isPointerClaimed() tests only for the key, so an emptied list has to go.
    if (found->isEmpty()) {
        m_claims.erase(found);
    }
}

bool MkMobileTouchCoordinator::isPointerClaimed(int pointer) const
{
    return m_claims.contains(pointer);
}

bool MkMobileTouchCoordinator::tryCommit(int pointer, const void *owner,
                                         MkMobilePointerDomain domain,
                                         MkMobilePointerIntent intent)
{
    // Repeating the winning call succeeds again, but the same owner with another domain or intent
    // is refused.
    if (const auto committed = m_commits.constFind(pointer); committed != m_commits.cend()) {
        return committed->owner == owner && committed->domain == domain
            && committed->intent == intent;
    }
    // A pointer nobody has claimed goes to the first caller.
    if (const auto found = m_claims.constFind(pointer);
        found != m_claims.cend() && !found->isEmpty()) {
        const QList<Claim> &claims = *found;
        const auto own = std::find_if(claims.cbegin(), claims.cend(),
                                      [owner](const Claim &claim) { return claim.owner == owner; });
        // The arguments must match the owner's current claim; to commit with another intent, claim
        // again first.
        if (own == claims.cend() || own->domain != domain || own->intent != intent) {
            return false;
        }
        int maximum = 0;
        for (const Claim &claim : claims) {
            maximum = std::max(maximum, rankOf(claim.domain));
        }
        if (rankOf(domain) < maximum) {
            return false;
        }
        // With claims A of rank 0, then B and C of rank 2, the maximum is 2: A fails the rank
        // test, B is found first and wins, and C is refused.
        const auto winner =
            std::find_if(claims.cbegin(), claims.cend(), [maximum](const Claim &claim) {
                return rankOf(claim.domain) == maximum;
            });
        if (winner->owner != owner) {
            return false;
        }
    }
    m_commits.insert(pointer, Commit{owner, domain, intent});
    return true;
}

// A pointer rests from pointerDown() until its first pointerMoved(); halting later does not make
// it rest again.
bool MkMobileTouchCoordinator::hasStationaryPointerOtherThan(int pointer) const
{
    for (auto it = m_downPositions.cbegin(); it != m_downPositions.cend(); ++it) {
        if (it.key() != pointer && !m_movedPointers.contains(it.key())) {
            return true;
        }
    }
    return false;
}

void MkMobileTouchCoordinator::releaseCommit(int pointer, const void *owner)
{
    if (const auto committed = m_commits.find(pointer);
        committed != m_commits.end() && committed->owner == owner) {
        m_commits.erase(committed);
    }
}

void MkMobileTouchCoordinator::clear()
{
    m_downPositions.clear();
    m_movedPointers.clear();
    m_claims.clear();
    m_commits.clear();
}

void MkMobileTouchCoordinator::pointerDown(int pointer, QPointF position)
{
    m_downPositions.insert(pointer, position);
    m_movedPointers.remove(pointer);
}

void MkMobileTouchCoordinator::pointerMoved(int pointer)
{
    // Moves of a pointer that is not down are ignored, which keeps the moved set within the down
    // set.
    if (m_downPositions.contains(pointer)) {
        m_movedPointers.insert(pointer);
    }
}

void MkMobileTouchCoordinator::pointerEnded(int pointer)
{
    m_downPositions.remove(pointer);
    m_movedPointers.remove(pointer);
}
