#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class EndAlignedScrollText;
class MkPopupMenu;
class QLabel;
class QToolButton;

// The header of a folder panel (local or cloud): the listed folder's path over a row of
// navigation and file buttons and a more-options menu. An action that is not given hides its
// button and its menu entry; the header owns no state of the listing.
class MkFolderPanelHeader final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using AsyncAction = std::function<QCoro::Task<void>()>;

    struct Inputs
    {
        QString pathLabel;
        bool hasCurrentFolder = false;
        bool workspaceActive = false;
        // A small outlined glyph before the label, with its tooltip (the label when empty).
        std::optional<QString> leadingIconName;
        QString leadingIconTooltip;
        std::function<void(bool active)> onPathScroll;

        Action addWorkspace;
        Action switchWorkspace;
        AsyncAction closeWorkspace;
        Action newFile;
        AsyncAction newFileInNewTab;
        Action newFolder;
        bool hasClipboard = false;
        Action paste;
        bool showDotFiles = false;
        Action toggleDotFiles;
        Action combineDailyNotes;
        AsyncAction configureSynchronization;
        AsyncAction refresh;
        Action logOut;
        Action rootFolder;
        Action openedDocumentFolder;
        Action goUp;
        // Opens the help menu at the header.
        std::function<void(QWidget *context)> help;
    };

    // The more-options menu's values.
    static inline const QString kCreateFileInNewTab = QStringLiteral("createFileInNewTab");
    static inline const QString kAddWorkspace = QStringLiteral("addWorkspace");
    static inline const QString kSwitchWorkspace = QStringLiteral("switchWorkspace");
    static inline const QString kCloseWorkspace = QStringLiteral("closeWorkspace");
    static inline const QString kConfigureSynchronization =
        QStringLiteral("configureSynchronization");
    static inline const QString kRefresh = QStringLiteral("refresh");
    static inline const QString kLogOut = QStringLiteral("logOut");
    static inline const QString kCombineDailyNotes = QStringLiteral("combineDailyNotes");
    static inline const QString kDotFiles = QStringLiteral("dotFiles");
    static inline const QString kHelp = QStringLiteral("help");

    explicit MkFolderPanelHeader(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // Fills a menu with the more-options entries for the current inputs.
    void populateMoreOptionsMenu(MkPopupMenu &menu) const;
    // Runs the entry with that value, as a choice in the menu does.
    void runMoreOptionsChoice(const QString &value);

    EndAlignedScrollText *pathText() const { return m_path; }
    QLabel *leadingIcon() const { return m_leadingIcon; }
    QToolButton *addWorkspaceButton() const { return m_addWorkspace; }
    QToolButton *rootFolderButton() const { return m_rootFolder; }
    QToolButton *openedDocumentFolderButton() const { return m_openedDocumentFolder; }
    QToolButton *goUpButton() const { return m_goUp; }
    QToolButton *pasteButton() const { return m_paste; }
    QToolButton *newFileButton() const { return m_newFile; }
    QToolButton *newFolderButton() const { return m_newFolder; }
    QToolButton *moreOptionsButton() const { return m_moreOptions; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QToolButton *addButton(QWidget *row, int minimumSize, const std::function<void()> &onClick);
    void openMoreOptions();
    void refreshLook();
    void refreshLeadingIcon();

    Inputs m_inputs;
    QLabel *m_leadingIcon;
    EndAlignedScrollText *m_path;
    QToolButton *m_addWorkspace;
    QToolButton *m_rootFolder;
    QToolButton *m_openedDocumentFolder;
    QToolButton *m_goUp;
    QToolButton *m_paste;
    QToolButton *m_newFile;
    QToolButton *m_newFolder;
    QToolButton *m_moreOptions;
};
