#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// One choice of a file dialog's type list: a label and the extensions it allows, without dots.
struct MkFileDialogFilter
{
    QString label;
    QStringList extensions;

    bool operator==(const MkFileDialogFilter &) const = default;
};

struct MkOpenFileRequest
{
    QString title;
    std::optional<QString> initialDirectory;
    // Empty: any file.
    QList<MkFileDialogFilter> filters;

    bool operator==(const MkOpenFileRequest &) const = default;
};

struct MkSaveFileRequest
{
    QString title;
    QString suggestedName;
    std::optional<QString> initialDirectory;
    QList<MkFileDialogFilter> filters;
    // Added by the dialog to a typed name without an extension, before it asks whether to
    // replace an existing file; empty for none.
    QString defaultSuffix;

    bool operator==(const MkSaveFileRequest &) const = default;
};

// The platform's file dialogs. The save dialog asks on its own before a chosen file is replaced;
// `confirmReplace` is the same question for a path that the program changed after the dialog.
class MkFileDialogs
{
public:
    virtual ~MkFileDialogs() = default;

    // The chosen file, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(MkOpenFileRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(MkSaveFileRequest request) = 0;
    // True only when the user agrees to replace the existing file at `path`.
    virtual QCoro::Task<bool> confirmReplace(QString path) = 0;
};
