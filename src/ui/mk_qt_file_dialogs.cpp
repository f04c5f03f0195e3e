/*
 * Answers each request with a modal Qt dialog. The functions are coroutines by signature only:
 * they await nothing, and exec() or the message box runs a nested event loop until the user has
 * answered.
 */
#include "ui/mk_qt_file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

MkQtFileDialogs::MkQtFileDialogs(ParentGetter parent) : m_parent(std::move(parent)) {}

QWidget *MkQtFileDialogs::parentWidget() const
{
    // Asked anew for each dialog, so the getter may return a different window each time.
    return m_parent ? m_parent() : nullptr;
}

QStringList MkQtFileDialogs::nameFilters(const QList<MkFileDialogFilter> &filters)
{
    // The label "HTML" with the extensions html and htm gives "HTML (*.html *.htm)".
    QStringList names;
    for (const MkFileDialogFilter &filter : filters) {
        QStringList patterns;
        for (const QString &extension : filter.extensions) {
            patterns.append(QStringLiteral("*.") + extension);
        }
        names.append(filter.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
                     + QLatin1Char(')'));
    }
    return names;
}

QCoro::Task<std::optional<QString>> MkQtFileDialogs::openFile(MkOpenFileRequest request)
{
    QFileDialog dialog(parentWidget(), request.title, request.initialDirectory.value_or(QString()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(nameFilters(request.filters));
    }
    // Cancelling and an empty selection both come back as no value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog.selectedFiles().first();
}

QCoro::Task<std::optional<QString>> MkQtFileDialogs::saveFile(MkSaveFileRequest request)
{
    const QString folder = request.initialDirectory.value_or(QString());
    // The folder "/notes" and the name "a.html" start the dialog at "/notes/a.html", which opens
    // the folder with the name filled in; without a folder the bare name is passed.
    const QString start = folder.isEmpty() ? request.suggestedName
                                           : QDir(folder).filePath(request.suggestedName);
    QFileDialog dialog(parentWidget(), request.title, start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, unlike the mode used for opening.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(nameFilters(request.filters));
    }
    // Qt appends this suffix when the typed name has none.
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog.selectedFiles().first();
}

QCoro::Task<bool> MkQtFileDialogs::confirmReplace(QString path)
{
    const QString question =
        QCoreApplication::translate("MkQtFileDialogs",
                                    "%1 already exists.\nDo you want to replace it?")
            .arg(QFileInfo(path).fileName());
    // No is the default button and also what Escape gives, so only an explicit Yes allows the
    // replacement.
    co_return QMessageBox::question(parentWidget(), QCoreApplication::translate("MkQtFileDialogs", "Replace file"),
                                    question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No)
        == QMessageBox::Yes;
}
