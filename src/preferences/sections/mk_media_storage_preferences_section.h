#pragma once

#include "config/mk_media_storage_mode.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// Where inserted media go: inside the note, in a folder beside it or in an absolute folder. The
// folder field belongs to the dialog; every edit of its text is reported.
class MediaStoragePreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    struct Setters
    {
        std::function<void(MkMediaStorageMode)> setMediaStorageMode;
        std::function<void(const QString &)> setMediaStoragePath;
    };

    static constexpr int kMenuWidth = 320;
    static constexpr int kFieldWidth = 420;

    MediaStoragePreferencesSection(Setters setters, QLineEdit *pathField,
                                   QWidget *parent = nullptr);

    void update(MkMediaStorageMode mode);

    QComboBox *modeMenu() const { return m_mode; }
    QLineEdit *pathField() const { return m_path; }

private:
    Setters m_setters;
    QLabel *m_modeLabel = nullptr;
    QComboBox *m_mode = nullptr;
    QLabel *m_pathLabel = nullptr;
    QLineEdit *m_path = nullptr;
};
