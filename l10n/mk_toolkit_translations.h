#pragma once

#include <QString>

#include <memory>

class QTranslator;

// Qt's own texts of its standard controls (dialog buttons, the text-editing menu) in the
// catalogue's language, from the "qtbase" translation files that the system ships. Languages
// without a file keep Qt's built-in English.
class MkToolkitTranslations
{
public:
    // `folder` holds the qtbase_*.qm files; by default Qt's translations folder.
    explicit MkToolkitTranslations(QString folder = {});
    ~MkToolkitTranslations();
    MkToolkitTranslations(const MkToolkitTranslations &) = delete;
    MkToolkitTranslations &operator=(const MkToolkitTranslations &) = delete;

    // Replaces the installed translation by the one for a catalogue locale name ("de", "pt_BR",
    // "zh_Hant"); false when none is available, in which case none stays installed.
    bool apply(const QString &catalogueLocaleName);
    // The file in use, or empty.
    const QString &loadedFile() const { return m_loadedFile; }

private:
    void remove();

    QString m_folder;
    std::unique_ptr<QTranslator> m_translator;
    QString m_loadedFile;
};
