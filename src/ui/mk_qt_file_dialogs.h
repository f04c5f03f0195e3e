#pragma once

#include "platform/file_dialogs/mk_file_dialogs.h"

#include <functional>

class QWidget;

// The file dialogs of this desktop: QFileDialog, with its own question before replacing a
// chosen file, and a message box for the replace question.
class MkQtFileDialogs : public MkFileDialogs
{
public:
    // The window the dialogs are modal to, or none.
    using ParentGetter = std::function<QWidget *()>;

    explicit MkQtFileDialogs(ParentGetter parent = {});

    QCoro::Task<std::optional<QString>> openFile(MkOpenFileRequest request) override;
    QCoro::Task<std::optional<QString>> saveFile(MkSaveFileRequest request) override;
    QCoro::Task<bool> confirmReplace(QString path) override;

    // "HTML (*.html)" and so on, as QFileDialog takes them.
    static QStringList nameFilters(const QList<MkFileDialogFilter> &filters);

private:
    QWidget *parentWidget() const;

    ParentGetter m_parent;
};
