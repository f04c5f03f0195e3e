#pragma once

#include "foundation/mk_exceptions.h"
#include "srs/mk_srs_test_support.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "support/mk_test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>

inline SrsReviewEvent reviewEventAt(const QString &id, const MkDateTime &at,
                                    const QString &path = QStringLiteral("notes/a.md"))
{
    return SrsReviewEvent(id, path, at, plusDays(at, 4), 0, QStringLiteral("1.3"), {3, 0, 4});
}

// The example event of the format's documentation.
inline SrsReviewEvent exampleReviewEvent()
{
    return SrsReviewEvent(QStringLiteral("lx2k9a1b"), QStringLiteral("notes/Biology.md"),
                          utcAt(2025, 3, 4, 8, 15, 30, 250), utcAt(2025, 3, 8, 8, 15, 30, 250), 0,
                          QStringLiteral("1.3"), {3, 0, 4});
}

inline QByteArray reviewEventFixture(const char *name)
{
    QFile file(mkTestFixturePath(QStringLiteral("srs/review_events/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

// The message of the exception that `action` raises, or "(nothing raised)".
template <typename Exception = MkException>
std::string raisedMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &error) {
        return error.message().toStdString();
    }
    return "(nothing raised)";
}

// Child processes of this test executable that run one test with the given environment, all
// started before any is awaited. Gives each child's standard output once it has exited.
QList<QByteArray> runReviewEventChildren(const char *testName, int count,
                                         const QList<std::pair<QString, QString>> &environment);

// For children that must start their work together: each says it is ready in `root` and waits
// for the go that runReviewEventChildrenTogether gives. A child whose parent never gives it ends
// within minutes instead of outliving the test.
void awaitReviewEventChildrenStart(const QString &root);

// runReviewEventChildren for children that call awaitReviewEventChildrenStart with `root`. The go
// comes once all are ready, or after a minute, so a child that never started fails the test
// instead of holding the others for ever.
QList<QByteArray> runReviewEventChildrenTogether(
    const char *testName, int count, const QString &root,
    const QList<std::pair<QString, QString>> &environment);
