#pragma once

#include "foundation/mk_async.h"
#include "srs/review_session/mk_review_session_view_model.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Brings a real review session into the state a view test needs, as a user would: a custom
// recall over a note of cards in a folder of its own, cards answered, the answer revealed.
// Nothing is written, since a custom recall only moves on.
class MkScriptedReviewSession
{
public:
    explicit MkScriptedReviewSession(ReviewSessionViewModel &session) : m_session(session) {}

    // `cardCount` cards, of which the first `answered` are rated; the next one's front shows.
    void start(int cardCount = 1, int answered = 0)
    {
        QByteArray note;
        for (int card = 0; card < cardCount; ++card) {
            note += "[Q" + QByteArray::number(card) + "](mk:card)\nA\n\n";
        }
        const QString path = m_folder.filePath(QStringLiteral("cards.md"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(note);
        file.close();
        mkWaitFor(m_session.startCustomRecall(path));
        for (int card = 0; card < answered; ++card) {
            mkWaitFor(m_session.revealBack());
            mkWaitFor(m_session.rate(SrsRating::good));
        }
    }

    // From any state to a card's front or back, or to the end of the queue.
    void moveTo(ReviewSessionState state)
    {
        if (!m_session.isShowingCard()) {
            start();
        }
        switch (state) {
        case ReviewSessionState::showingFront:
            m_session.returnToFront();
            break;
        case ReviewSessionState::showingBack:
            mkWaitFor(m_session.revealBack());
            break;
        case ReviewSessionState::finished:
            while (m_session.isShowingCard()) {
                mkWaitFor(m_session.revealBack());
                mkWaitFor(m_session.rate(SrsRating::good));
            }
            break;
        default:
            m_session.exit();
            break;
        }
        EXPECT_EQ(m_session.state(), state);
    }

private:
    ReviewSessionViewModel &m_session;
    QTemporaryDir m_folder;
};
