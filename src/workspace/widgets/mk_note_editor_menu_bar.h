#pragma once

#include "workspace/mk_recent_document.h"

#include <QList>
#include <QMenuBar>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkDocActionHandle;
class QMenu;
class QToolButton;
class WorkspaceHelpActions;
enum class MkDocActionId;

// The desktop menu bar: File, Edit, Format, Insert, View and Help, then the icon buttons at the
// right end. It shows what it is given and calls only the operations it is given: an empty
// operation leaves its item disabled, or out where the item is optional.
//
// A persistent view: the page hands it new inputs on every rebuild. Each menu fills its items
// from the latest inputs when it is about to show, so a rebuild only stores the inputs and
// updates the corner buttons and which menus are present.
class NoteEditorMenuBar final : public QMenuBar
{
    Q_OBJECT

public:
    using Operation = std::function<void()>;
    using FontOperation = std::function<void(const std::optional<QString> &family)>;
    using DocActionResolver = std::function<std::shared_ptr<MkDocActionHandle>(MkDocActionId)>;

    struct Inputs
    {
        bool hasOpenFile = false;
        bool showsDocument = false;
        bool isDirty = false;
        bool isEditing = false;
        bool hasEditor = false;
        bool canUndo = false;
        bool canRedo = false;
        bool hasSelection = false;
        bool canDeleteSelection = false;
        bool outlineAvailable = false;
        bool outlineShown = false;
        bool recallAvailable = false;
        bool recallShown = false;
        bool todoAvailable = false;
        bool todoShown = false;
        bool folderAvailable = false;
        bool folderShown = false;
        bool filesAvailable = false;
        bool filesShown = false;
        bool fulltextAvailable = false;
        bool fulltextShown = false;
        bool isSplit = false;
        std::optional<QString> documentFontFamily = {};
        FontOperation onSelectDocumentFont = {};
        std::optional<QString> documentCjkFontFamily = {};
        FontOperation onSelectDocumentCjkFont = {};
        double documentZoomScale = 1.0;
        Operation onZoomIn = {};
        Operation onZoomOut = {};
        Operation onResetZoom = {};
        Operation onOpenPreferences = {};
        WorkspaceHelpActions *helpActions = nullptr;
        Operation onExit = {};
        Operation onOpen = {};
        Operation onNew = {};
        Operation onNewTab = {};
        Operation onSave = {};
        Operation onSaveAs = {};
        // Optional: given only when the active document can be exported.
        Operation onExportHtml = {};
        Operation onExportPdf = {};
        Operation onCloseFile = {};
        Operation onFolderButton = {};
        DocActionResolver resolveDocAction = {};
        // Optional: given only when the active document offers them.
        Operation onInsertTable = {};
        Operation onInsertCodeBlock = {};
        Operation onInsertImage = {};
        Operation onInsertImageFromUrl = {};
        Operation onInsertAudio = {};
        Operation onRecordAudio = {};
        Operation onUndo = {};
        Operation onRedo = {};
        Operation onCut = {};
        Operation onCopy = {};
        Operation onPaste = {};
        Operation onPastePlainText = {};
        Operation onDeleteSelection = {};
        Operation onSelectAll = {};
        Operation onSelectWord = {};
        Operation onToggleInteractionMode = {};
        Operation onOutlineButton = {};
        Operation onToggleOutlinePanel = {};
        Operation onToggleRecallPanel = {};
        Operation onToggleTodoPanel = {};
        Operation onToggleFolderPanel = {};
        Operation onToggleFilesPanel = {};
        Operation onToggleFulltextPanel = {};
        Operation onToggleSplit = {};
        QList<MkRecentDocument> recentDocuments = {};
        std::function<void(const MkRecentDocument &)> onOpenRecentDocument = {};
    };

    // A font entry: the text shown and the family, none for the system default.
    struct DocumentFont
    {
        QString label;
        std::optional<QString> family;
    };

    static constexpr int kHeight = 36;
    static constexpr int kIconSize = 18;
    static constexpr int kButtonSize = 32;
    static constexpr int kMaxRecentDocuments = 15;
    static constexpr int kRecentNameWidth = 320;

    explicit NoteEditorMenuBar(QWidget *parent = nullptr);
    ~NoteEditorMenuBar() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *editMenu() const { return m_editMenu; }
    QMenu *formatMenu() const { return m_formatMenu; }
    QMenu *insertMenu() const { return m_insertMenu; }
    QMenu *viewMenu() const { return m_viewMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QToolButton *saveButton() const { return m_saveButton; }
    QToolButton *closeButton() const { return m_closeButton; }
    QToolButton *outlineButton() const { return m_outlineButton; }
    QToolButton *folderButton() const { return m_folderButton; }

    // Fills every menu from the current inputs, as showing it would.
    void refreshMenus();

    // "110%" for 1.1: the scale as a whole percentage, halves away from zero.
    static QString zoomLabel(double scale);
    static const QList<DocumentFont> &primaryFonts();
    // The secondary fonts; an entry without a label is a divider, one with a label and no family
    // after a divider is a language heading.
    static const QList<DocumentFont> &secondaryFonts();
    static const QList<double> &opacityLevels();

private:
    void fillFileMenu();
    void fillEditMenu();
    void fillFormatMenu();
    void fillInsertMenu();
    void fillViewMenu();
    void fillHelpMenu();
    void fillFontMenu(QMenu *menu, const QList<DocumentFont> &fonts,
                      const std::optional<QString> &current, const FontOperation &choose);
    void updateCornerButtons();
    bool hasInsertItems() const;

    Inputs m_inputs;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_formatMenu = nullptr;
    QMenu *m_insertMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QWidget *m_corner = nullptr;
    QToolButton *m_saveButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QToolButton *m_outlineButton = nullptr;
    QToolButton *m_folderButton = nullptr;
};
