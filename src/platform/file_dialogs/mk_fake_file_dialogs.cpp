/*
 * Records each dialog request and answers from queues filled beforehand, oldest first; an empty
 * queue acts like a user who cancels, giving no path or, for the replace question, false.
 */
#include "platform/file_dialogs/mk_fake_file_dialogs.h"

QCoro::Task<std::optional<QString>> MkFakeFileDialogs::openFile(MkOpenFileRequest request)
{
    openRequests.append(std::move(request));
    co_return openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
}

QCoro::Task<std::optional<QString>> MkFakeFileDialogs::saveFile(MkSaveFileRequest request)
{
    saveRequests.append(std::move(request));
    co_return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
}

QCoro::Task<bool> MkFakeFileDialogs::confirmReplace(QString path)
{
    replaceQuestions.append(std::move(path));
    co_return !replaceAnswers.isEmpty() && replaceAnswers.takeFirst();
}
