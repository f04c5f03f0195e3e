#pragma once

#include "platform/file_dialogs/mk_file_dialogs.h"

#include <QList>

// File dialogs for tests: each call records its request and takes the next scripted answer;
// without answers left a dialog is cancelled and a replace question answered No.
class MkFakeFileDialogs : public MkFileDialogs
{
public:
    QList<std::optional<QString>> openAnswers;
    QList<std::optional<QString>> saveAnswers;
    QList<bool> replaceAnswers;

    QList<MkOpenFileRequest> openRequests;
    QList<MkSaveFileRequest> saveRequests;
    QStringList replaceQuestions;

    QCoro::Task<std::optional<QString>> openFile(MkOpenFileRequest request) override;
    QCoro::Task<std::optional<QString>> saveFile(MkSaveFileRequest request) override;
    QCoro::Task<bool> confirmReplace(QString path) override;
};
