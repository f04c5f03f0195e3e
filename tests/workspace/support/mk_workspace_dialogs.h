#pragma once

#include "ui/controls/mk_file_name_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the dialogs that file operations open, from a test: each waits for its dialog and
// answers it once.

// Runs `whileOpen` once a visible dialog of that type is shown; it should answer it. The watch
// ends then; a test that expects no dialog deletes the returned watch itself.
template <typename Dialog>
QPointer<QTimer> mkWhenDialogOpens(std::function<void(Dialog &)> whileOpen)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, whileOpen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<Dialog *>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                whileOpen(*dialog);
                return;
            }
        }
    });
    timer->start();
    return timer;
}

// Types the name over the offered one and confirms; records "title | offered | confirm".
inline void mkAnswerFileName(const QString &name, QStringList *offered = nullptr)
{
    mkWhenDialogOpens<FileNameDialog>([name, offered](FileNameDialog &dialog) {
        if (offered != nullptr) {
            offered->append(dialog.windowTitle() + " | " + dialog.nameField()->text() + " | "
                            + dialog.confirmButton()->text());
        }
        dialog.nameField()->setText(name);
        dialog.confirmButton()->click();
    });
}
