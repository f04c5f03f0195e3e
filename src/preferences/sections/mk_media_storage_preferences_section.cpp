/*
 * Joins a menu of storage modes and a path field that the caller supplies, and passes the user's
 * changes to the setters. The constructor builds the menu with blank items that carry the mode as
 * data; update() adds the texts, selects the given mode and enables or disables the field. The
 * section does not store the mode, and update() leaves the path text alone, so the caller fills
 * the field itself.
 */
#include "preferences/sections/mk_media_storage_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

MediaStoragePreferencesSection::MediaStoragePreferencesSection(Setters setters,
                                                               QLineEdit *pathField,
                                                               QWidget *parent)
    : QWidget(parent), m_setters(std::move(setters)), m_path(pathField)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_modeLabel = new QLabel(this);
    m_modeLabel->setTextFormat(Qt::PlainText);
    m_mode = new QComboBox(this);
    m_mode->setFixedWidth(kMenuWidth);
    // The order fixes the indexes 0, 1 and 2 under which update() sets the item texts. The mode
    // itself travels as item data.
    for (MkMediaStorageMode mode : {MkMediaStorageMode::embedded, MkMediaStorageMode::relativePath,
                                    MkMediaStorageMode::absolutePath}) {
        m_mode->addItem(QString(), int(mode));
    }
    // activated comes from a choice by the user, not from setCurrentIndex(), so showing a mode in
    // update() is not reported back as a choice.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && m_setters.setMediaStorageMode) {
            m_setters.setMediaStorageMode(MkMediaStorageMode(m_mode->itemData(index).toInt()));
        }
    });
    layout->addWidget(m_modeLabel);
    layout->addWidget(m_mode, 0, Qt::AlignLeft);
    layout->addSpacing(10);

    m_pathLabel = new QLabel(this);
    m_pathLabel->setTextFormat(Qt::PlainText);
    // Moves the caller's field into this section. As its Qt parent, the section also deletes the
    // field when it is destroyed, if the field is still its child.
    m_path->setParent(this);
    m_path->setFixedWidth(kFieldWidth);
    // textChanged also fires for setText(), so a path set by code after this point reaches the
    // setter as well.
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_setters.setMediaStoragePath) {
            m_setters.setMediaStoragePath(text);
        }
    });
    layout->addWidget(m_pathLabel);
    layout->addWidget(m_path, 0, Qt::AlignLeft);
}

void MediaStoragePreferencesSection::update(MkMediaStorageMode mode)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_modeLabel->setText(texts.uiStoreInsertedMedia());
    m_mode->setItemText(0, texts.uiInsideDocument());
    m_mode->setItemText(1, texts.uiRelativeFolderBesideNote());
    m_mode->setItemText(2, texts.uiAbsoluteFolder());
    {
        const QSignalBlocker blocker(m_mode);
        m_mode->setCurrentIndex(m_mode->findData(int(mode)));
    }
    m_pathLabel->setText(texts.uiFolderPath());
    // The placeholder is only an example shown in an empty field; it is never reported as a path.
    // The embedded mode shows the relative example too.
    m_path->setPlaceholderText(mode == MkMediaStorageMode::absolutePath
                                   ? QStringLiteral("D:\\Notes\\media")
                                   : QStringLiteral("_data"));
    // Disabled, the field keeps its text for when the mode changes back.
    m_path->setEnabled(mode != MkMediaStorageMode::embedded);
}
