#pragma once

#include "platform/file_replacement/mk_file_replacement_platform.h"

#include <QList>
#include <QMutex>
#include <QString>

// A scripted stand-in for the Windows replacement, for tests: each call takes the next answer;
// without answers left it replaces by rename. Codes 32 and 33 count as sharing violations, as
// on Windows.
class MkFakeFileReplacementPlatform : public MkFileReplacementPlatform
{
public:
    // What a failing call does to the files before it reports its code.
    enum class Effect {
        nothing,           // both files stay as they were
        replaceAnyway,     // the replacement happened, but the call reports a failure
        removeDestination, // the replaced file is gone and the replacement stays
    };

    struct Answer
    {
        int code = 0; // 0 replaces by rename and reports success
        Effect effect = Effect::nothing;
    };

    struct Call
    {
        QString replacedPath;
        QString replacementPath;
        qint64 monotonicMicroseconds = 0;
    };

    void setAnswers(QList<Answer> answers);
    // Every later call fails with `code` (and leaves the files alone).
    void failAlwaysWith(int code);
    QList<Call> calls() const;

    std::optional<MkFileReplacementFailure>
    replace(const QString &replacedPath, const QString &replacementPath) const override;
    bool isSharingViolation(int code) const override;

private:
    mutable QMutex m_mutex;
    mutable QList<Answer> m_answers;
    mutable QList<Call> m_calls;
    std::optional<int> m_alwaysCode;
};
