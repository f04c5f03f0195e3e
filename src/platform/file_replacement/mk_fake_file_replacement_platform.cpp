/*
 * Replays scripted outcomes of a file replacement and logs each request with its time. A call
 * picks its answer under the mutex and then works on the files without the lock, through the
 * rename implementation. A queue of answers and a standing error code exclude each other, as
 * setting one clears the other.
 */
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"

#include "foundation/mk_time.h"
#include "platform/file_replacement/mk_rename_file_replacement.h"
#include "platform/file_replacement/mk_windows_file_replacement.h"

#include <QFile>

void MkFakeFileReplacementPlatform::setAnswers(QList<Answer> answers)
{
    const QMutexLocker locker(&m_mutex);
    m_answers = std::move(answers);
    m_alwaysCode.reset();
}

void MkFakeFileReplacementPlatform::failAlwaysWith(int code)
{
    const QMutexLocker locker(&m_mutex);
    m_answers.clear();
    m_alwaysCode = code;
}

QList<MkFakeFileReplacementPlatform::Call> MkFakeFileReplacementPlatform::calls() const
{
    const QMutexLocker locker(&m_mutex);
    return m_calls;
}

std::optional<MkFileReplacementFailure>
MkFakeFileReplacementPlatform::replace(const QString &replacedPath,
                                       const QString &replacementPath) const
{
    Answer answer;
    {
        // Logging and taking the answer share one lock, so the order of the log matches the order
        // in which answers are handed out.
        const QMutexLocker locker(&m_mutex);
        m_calls.append({replacedPath, replacementPath, MkClock::system().monotonicMicroseconds()});
        // The standing code leaves the effect at nothing; a standing code of 0 replaces by rename
        // like a scripted 0.
        if (m_alwaysCode) {
            answer.code = *m_alwaysCode;
        } else if (!m_answers.isEmpty()) {
            answer = m_answers.takeFirst();
        }
    }
    const MkRenameFileReplacement rename;
    if (answer.code == 0) {
        return rename.replace(replacedPath, replacementPath);
    }
    switch (answer.effect) {
    case Effect::nothing:
        break;
    case Effect::replaceAnyway:
        // The rename's own result is dropped, since the scripted code is what the caller gets.
        rename.replace(replacedPath, replacementPath);
        break;
    case Effect::removeDestination:
        QFile::remove(replacedPath);
        break;
    }
    return MkFileReplacementFailure {
        answer.code, QStringLiteral("ReplaceFileW failed (error %1)").arg(answer.code),
        kMkWindowsReplacementFailureMessage};
}

bool MkFakeFileReplacementPlatform::isSharingViolation(int code) const
{
    return code == kMkWindowsSharingViolation || code == kMkWindowsLockViolation;
}
