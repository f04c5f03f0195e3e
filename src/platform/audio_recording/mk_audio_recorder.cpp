/*
 * Gives recorder states their text codes and new recordings their paths. The folder is made on the
 * first request and shared by later ones, with the clock's milliseconds in each file name.
 */
#include "platform/audio_recording/mk_audio_recorder.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QTemporaryDir>

QString toCode(MkAudioRecorderState state)
{
    switch (state) {
    case MkAudioRecorderState::record:
        return QStringLiteral("record");
    case MkAudioRecorderState::pause:
        return QStringLiteral("pause");
    case MkAudioRecorderState::stop:
        return QStringLiteral("stop");
    }
    return QStringLiteral("stop");
}

QString mkAudioRecordingPath(const MkClock &clock)
{
    // A predictable name in the shared temporary folder could be taken over by another user.
    static QTemporaryDir folder;
    // The folder object is created once, so a failed creation makes later calls raise as well.
    if (!folder.isValid()) {
        throw MkFileSystemException(QStringLiteral("Could not create the recordings folder"),
                                    folder.path(), folder.errorString());
    }
    const QString name = QStringLiteral("mk_recording_")
                         + QString::number(clock.now().millisecondsSinceEpoch())
                         + QStringLiteral(".m4a");
    return MkPathRules::host().safeJoinName(folder.path(), name);
}
