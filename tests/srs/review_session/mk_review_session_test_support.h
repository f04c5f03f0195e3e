#pragma once

#include "foundation/mk_async.h"
#include "foundation/mk_time.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/mk_srs_test_support.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "support/mk_scoped_time_zone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// A manual clock that can run one step the next time someone asks it for the time, so a test
// can change a note exactly between the session's read and its write.
class ReviewSessionTestClock : public MkManualClock
{
public:
    using MkManualClock::MkManualClock;

    MkDateTime now() const override
    {
        if (m_beforeNextNow) {
            const std::function<void()> step = std::move(m_beforeNextNow);
            m_beforeNextNow = nullptr;
            step();
        }
        return MkManualClock::now();
    }
    void runBeforeNextNow(std::function<void()> step) { m_beforeNextNow = std::move(step); }

private:
    mutable std::function<void()> m_beforeNextNow;
};

// A workspace folder of notes, a session over it at a fixed time in a zone with daylight saving,
// and the events the session reports.
class ReviewSessionTest : public ::testing::Test
{
protected:
    ReviewSessionTest()
    {
        session.setOnReviewEvent([this](const SrsReviewEvent &event) { events.append(event); });
        QObject::connect(&session, &ReviewSessionViewModel::changed, [this] { ++notifications; });
    }

    QString root() const { return m_workspace.path(); }
    QString absolute(const QString &relative) const { return root() + u'/' + relative; }

    void writeNote(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(absolute(relative)).absolutePath());
        QFile file(absolute(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray readNote(const QString &relative) const
    {
        QFile file(absolute(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The cards of a note as the index holds them: paths relative to the workspace.
    QList<SrsCard> indexedCards(const QString &relative) const
    {
        return CardParser::parseMarkdown(QString::fromUtf8(readNote(relative)), relative);
    }
    void startScheduled(const QList<SrsCard> &cards,
                        ReviewSessionStartCallbacks callbacks = {})
    {
        session.startWithCards(cards, ReviewSessionMode::scheduled, root(), std::move(callbacks));
    }
    void setReadOnly(const QString &relative, bool readOnly) const
    {
        QFile::setPermissions(absolute(relative),
                              readOnly ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                       : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                             | QFile::ReadOther);
    }

    MkScopedTimeZone zone{"Europe/Berlin"};
    ReviewSessionTestClock clock{utcAt(2027, 1, 10, 9)};
    ReviewSessionViewModel session{clock};
    QList<SrsReviewEvent> events;
    int notifications = 0;

private:
    QTemporaryDir m_workspace;
};
