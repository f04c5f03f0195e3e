// The idle recall panel's tree sections: the workspace's card files by folder, "Included" and
// "Excluded", with fold states, the exclude and restore buttons and the file rows' pointer
// handling.

#include "workspace/panels/review/mk_review_idle_panel.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_mobile_context_menu_target.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_workspace_file_open_menu.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_todo_view_parts.h"
#include "workspace/panels/review/mk_review_idle_panel_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Log area for the detached open and exclusion tasks and for the handlers run under mkCatchAndLog
// in this file.
const QString kRecallTreeLogArea = QStringLiteral("review");

// Builds a raised-on-hover icon button owned by parent; the caller sets the icon, tooltip and
// click handler. minimumSize is a lower bound, not a fixed size. The zero padding lets an 18 px
// icon fit a 20 px button. A later setStyleSheet replaces this sheet completely, which is how the
// row buttons get their own padding.
QToolButton *makeSmallButton(QWidget *parent, const QString &objectName, int iconSize,
                             int minimumSize)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setMinimumSize(minimumSize, minimumSize);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    return button;
}

} // namespace

// Without a view model both tree sections count as hidden, whereas showCurrentNote() counts its
// section as visible in that case.
bool MkReviewIdlePanel::showIncluded() const
{
    return m_inputs.viewModel != nullptr && m_inputs.viewModel->recallIncludedSectionVisible();
}

bool MkReviewIdlePanel::showExcluded() const
{
    return m_inputs.viewModel != nullptr && m_inputs.viewModel->recallExcludedSectionVisible();
}

// The visibility flag lives in the view model, not in the panel, so the new value is written there
// first and rebuildContent() then reads it back through showIncluded(). Without a view model there
// is nowhere to keep the flag and nothing happens.
void MkReviewIdlePanel::toggleIncludedVisibility()
{
    if (m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setRecallIncludedSectionVisible(!showIncluded());
        rebuildContent();
    }
}

void MkReviewIdlePanel::toggleExcludedVisibility()
{
    if (m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setRecallExcludedSectionVisible(!showExcluded());
        rebuildContent();
    }
}

// key is the RecallNode key of the folder drawn in the row. Rows take their chevron and children
// from the fold map when they are built, so a change shows up only after the rebuild.
void MkReviewIdlePanel::toggleFoldState(const QString &key)
{
    m_foldMap.toggleFoldState(key);
    rebuildContent();
}

// Folds or unfolds all the folders of one section. shown tells whether the section's body is
// visible, and toggle is the member that flips that visibility.
void MkReviewIdlePanel::toggleFoldAll(const QStringList &folderKeys, bool shown,
                                      void (MkReviewIdlePanel::*toggle)())
{
    // "Expand all" on a hidden section opens it too.
    const bool reveal = !shown && m_foldMap.foldAllState(folderKeys) == ReviewFoldState::collapsed;
    // The fold state has to be read before this call changes it. With a hidden section whose
    // folders are all collapsed, reveal is already true here, the folders are then expanded, and
    // the section is opened below.
    m_foldMap.toggleFoldAll(folderKeys);
    // Both branches lead to a single rebuild: the visibility toggle does its own, so calling
    // rebuildContent() after it would build the tree twice.
    if (reveal) {
        (this->*toggle)();
    } else {
        rebuildContent();
    }
}

// Adds the tree part of the panel to column from m_model, which must already be filled in, since
// the section roots are dereferenced here. The "Included" header is drawn whether or not its body
// is visible; the "Excluded" one appears only when some file or folder is excluded.
void MkReviewIdlePanel::buildTreeSections(QVBoxLayout *column)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const bool noExclusions =
        m_inputs.excludedFilePaths.isEmpty() && m_inputs.excludedFolderPaths.isEmpty();
    // The hint replaces both sections only when there are neither card files nor exclusions. If
    // everything has been excluded, cardFiles may be empty but the sections are still drawn, so
    // the restore buttons stay within reach.
    if (m_inputs.cardFiles.isEmpty() && noExclusions) {
        column->addSpacing(12);
        QLabel *hint = mkPlainTextLabel(m_content);
        hint->setObjectName(QStringLiteral("recallTagCardHint"));
        hint->setText(texts.recallTagCardHint());
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        return;
    }
    // Read once and used for both the header and the body, so the chevron and the rows below it
    // agree.
    const bool included = showIncluded();
    column->addWidget(buildTreeSectionHeader(texts.uiIncluded(), m_model.includedCounts,
                                             m_model.includedFolderKeys, included,
                                             &MkReviewIdlePanel::toggleIncludedVisibility));
    if (included) {
        // The root itself gets no row; its children start at depth 0. The last argument marks the
        // rows as not excluded, which gives them the exclude button rather than the restore
        // button.
        for (const RecallNode *child : MkRecallTree::orderedChildren(*m_model.included)) {
            buildNode(column, *child, 0, false);
        }
    }
    // A cloud workspace has no exclusions, so it never gets here with any.
    if (noExclusions) {
        return;
    }
    const bool excluded = showExcluded();
    column->addWidget(buildTreeSectionHeader(texts.uiExcluded(), m_model.excludedCounts,
                                             m_model.excludedFolderKeys, excluded,
                                             &MkReviewIdlePanel::toggleExcludedVisibility));
    if (excluded) {
        for (const RecallNode *child : MkRecallTree::orderedChildren(*m_model.excluded)) {
            buildNode(column, *child, 0, true);
        }
    }
}

// One builder serves both sections: the member pointer toggle decides which visibility flag the
// buttons change. The header holds a snapshot of the title, counts and fold state, and is replaced
// by a new one on rebuild rather than updated.
QWidget *MkReviewIdlePanel::buildTreeSectionHeader(const QString &title,
                                                   const RecallCounts &counts,
                                                   const QStringList &folderKeys, bool shown,
                                                   void (MkReviewIdlePanel::*toggle)())
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mkTodoMutedColor(theme);

    auto *header = new QWidget(m_content);
    header->setObjectName(QStringLiteral("recallSectionHeader"));
    header->setAccessibleName(title);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);

    QToolButton *visibility =
        makeSmallButton(header, QStringLiteral("recallSectionVisibilityButton"), 18, 20);
    visibility->setIcon(mkMaterialIcon(shown ? QStringLiteral("expand_more")
                                             : QStringLiteral("chevron_right"),
                                       muted));
    visibility->setToolTip((shown ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + title);
    connect(visibility, &QToolButton::clicked, this, [this, toggle] { (this->*toggle)(); });
    row->addWidget(visibility);

    QLabel *label = mkPlainTextLabel(header);
    label->setText(title);
    label->setFont(mkScaledFont(font(), MkRecallPanelType::kTitleSmall, QFont::Bold));
    row->addWidget(label);

    const bool hasFolders = !folderKeys.isEmpty();
    // Any state other than collapsed makes the button offer "collapse all", so a section with some
    // folders open is first closed completely.
    const bool collapsed = m_foldMap.foldAllState(folderKeys) == ReviewFoldState::collapsed;
    QToolButton *foldAll = makeSmallButton(header, QStringLiteral("recallFoldAllButton"), 18, 20);
    foldAll->setIcon(mkMaterialIcon(collapsed ? QStringLiteral("unfold_more")
                                              : QStringLiteral("unfold_less"),
                                    muted));
    foldAll->setToolTip(collapsed ? texts.recallExpandAll() : texts.recallCollapseAll());
    // Without folders there is nothing to fold, so the button stays in place but is disabled.
    foldAll->setEnabled(hasFolders);
    // folderKeys and shown are copied as they were when the header was built. They stay in step
    // with the panel because changing the section's visibility rebuilds the content and makes a
    // new header with new captures.
    connect(foldAll, &QToolButton::clicked, this, [this, folderKeys, shown, toggle] {
        toggleFoldAll(folderKeys, shown, toggle);
    });
    row->addWidget(foldAll);

    // The stretch takes the free width and pushes the counts to the right edge, away from the
    // title and its buttons.
    row->addStretch(1);
    auto *count = new MkElidedLabel(header);
    count->setObjectName(QStringLiteral("recallSectionCounts"));
    count->setText(texts.recallDueTotal(counts.due, counts.total));
    count->setFont(mkScaledFont(font(), MkRecallPanelType::kLabelMedium, QFont::Medium));
    count->setTextColor(muted);
    count->setTextAlignment(Qt::AlignRight);
    row->addWidget(count);
    return header;
}

// Draws one node and, for an open folder, everything below it, by recursion. Folders and files
// that cannot be opened become plain rows; files that can be opened are wrapped in a
// MkRecallFileInteraction, which handles hover, click and context menu.
void MkReviewIdlePanel::buildNode(QVBoxLayout *column, const RecallNode &node, int depth,
                                  bool excluded)
{
    // From here on the code works with compressed.node, not with the node passed in: its kind,
    // key, children and file decide what is drawn. The label comes from the compression as well.
    const RecallCompressedNode compressed = MkRecallTree::compress(node);
    const RecallNode &shown = *compressed.node;
    if (shown.isFolder()) {
        column->addWidget(buildRow(compressed, depth, excluded, false));
        // Children are drawn in any state but collapsed. Those of a collapsed folder get no
        // widgets at all, so opening it needs a rebuild. Depth grows by one for each drawn level.
        if (m_foldMap.foldState(shown.key) != ReviewFoldState::collapsed) {
            for (const RecallNode *child : MkRecallTree::orderedChildren(shown)) {
                buildNode(column, *child, depth + 1, excluded);
            }
        }
        return;
    }
    const std::optional<SrsCardFileStat> &file = shown.file;
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    // In a cloud workspace a file can be opened by its workspace path, so the lack of an absolute
    // path does not rule out opening it, provided the view model has the callback for it.
    const bool cloudOpens = isCloudWorkspaceActive() && model != nullptr
                            && bool(model->openIndexedDocument);
    const std::optional<QString> absolute =
        file ? absoluteFilePath(*file) : std::optional<QString>();
    // Nothing could open this file, so its row gets no hover, click or menu. A node with a file
    // still gets its exclude or restore button from buildRow().
    if (!file || (!absolute && !cloudOpens)) {
        column->addWidget(buildRow(compressed, depth, excluded, false));
        return;
    }
    // The callbacks below outlive this call and the node reference, so they hold their own copy of
    // the file data.
    const SrsCardFileStat stat = *file;
    const QPointer<MkReviewIdlePanel> self(this);
    // Files without an absolute path keep this empty handler, so a right click on them does
    // nothing. The menu's actions work on a local path, hence the replacement below only when
    // there is one.
    std::function<void(const QPoint &)> contextMenu = [](const QPoint &) {};
    if (absolute) {
        contextMenu = [self, stat](const QPoint &position) {
            if (self) {
                self->showFileContextMenu(stat, position);
            }
        };
    }
    // The open and menu callbacks are kept by the widget and run later, so they check self first.
    // The row builder may capture this directly, because the constructor calls it at once and does
    // not store it.
    auto *interaction = new MkRecallFileInteraction(
        [self, stat] {
            if (self) {
                self->openFile(stat);
            }
        },
        std::move(contextMenu),
        [this, compressed, depth, excluded](bool hovered) -> MkRecallFileInteraction::Row * {
            return buildRow(compressed, depth, excluded, hovered);
        },
        m_content);
    interaction->setObjectName(QStringLiteral("recallFileInteraction"));
    column->addWidget(interaction);
}

// Builds the visible row for a folder or a file. Label, total, fonts, colours and fold state are
// copied into the Look, so the row does not refer back to the tree once it is built.
MkReviewIdlePanel::TreeRow *MkReviewIdlePanel::buildRow(const RecallCompressedNode &compressed,
                                                        int depth, bool excluded, bool hovered)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const RecallNode &node = *compressed.node;
    const bool folder = node.isFolder();
    TreeRow::Look look;
    look.label = compressed.label;
    look.total = node.total;
    look.isFolder = folder;
    look.expanded = folder && m_foldMap.foldState(node.key) == ReviewFoldState::expandedOne;
    look.depth = depth;
    look.labelFont = mkScaledFont(font(), MkRecallPanelType::kBodyLarge);
    look.totalFont = mkScaledFont(font(), MkRecallPanelType::kLabelMedium, QFont::Medium);
    look.textColor = mkColor(theme.colorScheme.onSurface);
    look.mutedColor = mkTodoMutedColor(theme);
    auto *row = new TreeRow(std::move(look), m_content);
    row->setObjectName(folder ? QStringLiteral("recallFolderRow") : QStringLiteral("recallFileRow"));
    // The constructor creates a chevron for folders only, so file rows skip this block.
    if (QToolButton *chevron = row->chevron()) {
        // Copied, because the click comes long after the node reference has gone out of scope.
        const QString key = node.key;
        connect(chevron, &QToolButton::clicked, this, [this, key] { toggleFoldState(key); });
    }

    // The workspace path that the exclude or restore callback receives. A folder whose key yields
    // no path, or a node without file data, gets no action button.
    const std::optional<QString> path =
        folder ? MkRecallTree::folderPath(node.key)
               : (node.file ? std::optional<QString>(node.file->filePath) : std::nullopt);
    if (path) {
        QToolButton *action = makeSmallButton(row, QStringLiteral("recallRowActionButton"), 17, 28);
        // Replaces the zero padding from makeSmallButton: a 17 px icon with 4 px on each side
        // needs 25 px, which fits the 28 px minimum.
        action->setStyleSheet(QStringLiteral("QToolButton { padding: 4px; }"));
        action->setIcon(mkMaterialIcon(excluded ? QStringLiteral("add") : QStringLiteral("remove"),
                                       mkTodoMutedColor(theme)));
        action->setToolTip(excluded ? QStringLiteral("Restore") : QStringLiteral("Exclude"));
        // The callback is copied, so the click handler does not depend on m_inputs staying the
        // same. When none was supplied, the button is shown disabled.
        const AsyncRecallPathAction callback =
            excluded ? m_inputs.onRestoreRecallPath : m_inputs.onExcludeRecallPath;
        action->setEnabled(bool(callback));
        if (callback) {
            const QString target = *path;
            // The folder flag travels with the path, so the callback can tell a folder from a
            // file. The task runs detached, and the handler does not touch the panel after
            // starting it.
            connect(action, &QToolButton::clicked, this, [callback, target, folder] {
                // The exclusion's own messages and the lists read afresh belong to the settings.
                mkRunDetached(callback(target, folder),
                              QStringLiteral("Could not change the recall exclusions"), kRecallTreeLogArea);
            });
        }
        row->setActionButton(action);
    }
    // Folder rows never take the hover look, whatever the caller passes.
    row->setHovered(hovered && !folder);
    return row;
}

// Turns a card file's workspace path into an absolute one under the root directory. Without a
// root, as can be the case in a cloud workspace, the result is empty, and callers take that as
// "not openable by local path".
std::optional<QString> MkReviewIdlePanel::absoluteFilePath(const SrsCardFileStat &file) const
{
    const std::optional<QString> &root = m_inputs.rootDirectory;
    if (!root) {
        return std::nullopt;
    }
    // A path that would leave the root (".." and the like) opens nothing.
    return MkPathRules::host().safeJoinRelativePath(*root,
                                                     normalizeReviewExclusionPath(file.filePath));
}

// Opens the file by its absolute path when there is one, and otherwise through the index of the
// cloud workspace. It resolves the path again instead of relying on what buildNode() found, since
// the click comes later.
void MkReviewIdlePanel::openFile(const SrsCardFileStat &file)
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        return;
    }
    // Starting an open runs outside code, which may destroy the view model before control returns
    // here. The guard is checked before closeMobilePanel is used.
    const QPointer<MkWorkspaceViewModel> guard(model);
    if (const std::optional<QString> absolute = absoluteFilePath(file)) {
        if (model->openPath) {
            mkRunDetached(model->openPath(*absolute), QStringLiteral("Could not open note"),
                          kRecallTreeLogArea);
        }
    } else {
        // Leaving here also skips closing the mobile panel, since no open was started.
        if (!isCloudWorkspaceActive() || !model->openIndexedDocument) {
            return;
        }
        // The cloud route takes the workspace path as it stands, and no location within the
        // document.
        mkRunDetached(model->openIndexedDocument(file.filePath, std::nullopt),
                      QStringLiteral("Could not open note"), kRecallTreeLogArea);
    }
    // The open runs detached, so the panel is closed without waiting for the note to finish
    // loading.
    if (guard && guard->closeMobilePanel) {
        guard->closeMobilePanel();
    }
}

// Shows the open menu at a global position and blocks until it closes. The path is resolved before
// the menu opens and kept in a local, so acting on the choice needs neither file nor m_inputs.
void MkReviewIdlePanel::showFileContextMenu(const SrsCardFileStat &file,
                                            const QPoint &globalPosition)
{
    const std::optional<QString> absolute = absoluteFilePath(file);
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (!absolute || model == nullptr) {
        return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    MkPopupMenu menu(this);
    menu.setObjectName(QStringLiteral("recallFileContextMenu"));
    mkWorkspaceFileOpenMenuItems(menu, texts);
    mkPopupMenuItem(&menu, texts.actionOpenFolder(),
                    QVariant::fromValue(MkWorkspaceFileMenuAction::openFolder));
    // Taken before the menu runs, so that they become null if either object is destroyed while it
    // is open.
    const QPointer<MkReviewIdlePanel> self(this);
    const QPointer<MkWorkspaceViewModel> guard(model);
    const std::optional<MkWorkspaceFileMenuAction> chosen =
        menu.execAs<MkWorkspaceFileMenuAction>(globalPosition);
    // The menu ran its own event loop: the panel or the view model may have gone meanwhile.
    if (!chosen || !self || !guard) {
        return;
    }
    mkCatchAndLog(kRecallTreeLogArea, QStringLiteral("Could not open note"), [&] {
        // The shared handler gets the choice first. The "open folder" action is carried out here
        // only if that handler reports that it did not deal with it.
        if (!handleMkWorkspaceFileOpenMenuAction(*chosen, *absolute, *guard)
            && *chosen == MkWorkspaceFileMenuAction::openFolder) {
            openParentFolder(*absolute);
        }
    });
}

// Points the file list at the folder that holds the file and then switches the right panel to the
// files tab. If updateFileEntries is not set, the tab still changes but the list is left as it
// was.
void MkReviewIdlePanel::openParentFolder(const QString &absolutePath)
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        return;
    }
    if (model->updateFileEntries) {
        model->updateFileEntries(MkPathRules::host().parent(absolutePath));
    }
    model->setActiveRightPanelTab(MkRightPanelTab::files);
}

// Lays out indent, chevron or gap, icon, label and total from left to right. Only the label
// stretches, so a long name is elided while the total keeps its width.
MkReviewIdlePanel::TreeRow::TreeRow(Look look, QWidget *parent)
    : QWidget(parent), m_look(std::move(look)), m_icon(new QLabel(this)),
      m_label(new MkElidedLabel(this)), m_total(mkPlainTextLabel(this))
{
    setFixedHeight(kTreeRowHeight + 8);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(m_look.depth * kTreeIndent, 4, 0, 4);
    row->setSpacing(0);
    if (m_look.isFolder) {
        m_chevron = makeSmallButton(this, QStringLiteral("recallFolderChevron"), 16, 20);
        m_chevron->setStyleSheet(QStringLiteral("QToolButton { padding: 2px; border-radius: 4px; }"));
        m_chevron->setIcon(mkMaterialIcon(m_look.expanded ? QStringLiteral("expand_more")
                                                          : QStringLiteral("chevron_right"),
                                          m_look.mutedColor));
        m_chevron->setFixedSize(20, 20);
        row->addWidget(m_chevron);
    } else {
        // Stands in for the 20 px chevron, so file and folder icons at the same depth line up: at
        // depth 0 both start at 20 + 2 = 22 px.
        row->addSpacing(20);
    }
    row->addSpacing(2);
    m_icon->setFixedSize(16, 16);
    row->addWidget(m_icon);
    row->addSpacing(8);
    m_label->setText(m_look.label);
    m_label->setAccessibleName(m_look.label);
    row->addWidget(m_label, 1);
    row->addSpacing(6);
    m_total->setObjectName(QStringLiteral("recallRowTotal"));
    m_total->setText(QString::number(m_look.total));
    m_total->setFont(m_look.totalFont);
    mkSetLabelColor(m_total, m_look.mutedColor);
    row->addWidget(m_total);
    // Sets the icon, label font and label colour for the first time. setHovered(false) would not
    // do it, as it ignores a call that changes nothing.
    refreshColors();
}

// Appends the button after the total, at the right end of the row. The cast relies on the
// constructor having installed a QHBoxLayout. Call it at most once per row, since a second call
// would add another button beside the first.
void MkReviewIdlePanel::TreeRow::setActionButton(QToolButton *button)
{
    m_action = button;
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->addSpacing(2);
    row->addWidget(button);
}

// Leaves early when nothing changes, so that the icon is not drawn again for no reason.
void MkReviewIdlePanel::TreeRow::setHovered(bool hovered)
{
    if (m_hovered != hovered) {
        m_hovered = hovered;
        refreshColors();
    }
}

void MkReviewIdlePanel::TreeRow::refreshColors()
{
    // The colour is part of the pixmap, so the icon has to be drawn anew for each hover change. It
    // is rendered for the current device pixel ratio to stay sharp on scaled screens.
    const QColor iconColor = m_hovered ? QColor::fromRgba(kMkRecallHoverColor) : m_look.mutedColor;
    m_icon->setPixmap(
        m_look.isFolder
            ? mkMaterialIconPixmap(QStringLiteral("folder_open"), 16, iconColor, devicePixelRatioF())
            : mkMaterialIconPixmap(QStringLiteral("description"), 16, iconColor, devicePixelRatioF(),
                                   MkMaterialIconStyle::outlined));
    // Starts from the stored font rather than the label's current one, so leaving the row brings
    // back the plain look.
    QFont font = m_look.labelFont;
    font.setUnderline(m_hovered);
    m_label->setFont(font);
    m_label->setTextColor(m_hovered ? QColor::fromRgba(kMkRecallHoverColor) : m_look.textColor);
}

// Calls builder once, in the unhovered state, and keeps the row it returns; later hover changes go
// to that row through setHovered(). A missing builder or a null row leaves an empty widget that
// still reacts to the pointer.
MkRecallFileInteraction::MkRecallFileInteraction(
    std::function<void()> onOpen, std::function<void(const QPoint &globalPosition)> onContextMenu,
    std::function<Row *(bool hovered)> builder, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_onContextMenu(std::move(onContextMenu))
{
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (builder) {
        m_row = builder(false);
        if (m_row != nullptr) {
            layout->addWidget(m_row->widget());
        }
    }
    // A two-finger tap on a touch screen opens the menu; the tap that follows is not an open.
    new MkMobileContextMenuTarget(
        this, MkMobileContextMenuTarget::Callbacks{
                  {},
                  [this] {
                      // Set before the tap arrives, so that handleTap() swallows it. The release
                      // is scheduled at once, because the tap may never come and the flag would
                      // then eat a later, genuine one.
                      m_tapSuppressed = true;
                      releaseTapSuppressionAfterPointerSequence();
                  },
                  [this](QPointF position) {
                      if (m_onContextMenu) {
                          m_onContextMenu(position.toPoint());
                      }
                  }});
}

void MkRecallFileInteraction::setHovered(bool hovered)
{
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    if (m_row != nullptr) {
        m_row->setHovered(hovered);
    }
}

void MkRecallFileInteraction::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void MkRecallFileInteraction::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Accepting the press makes Qt send the matching release to this widget and keeps the press from
// reaching the parents.
void MkRecallFileInteraction::mousePressEvent(QMouseEvent *event)
{
    m_pressedButton = event->button();
    event->accept();
}

// A click counts when the same button is pressed and released with the pointer still inside.
// Pressing left, dragging off the row and releasing does nothing.
void MkRecallFileInteraction::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton pressed = m_pressedButton;
    // Cleared before any handler runs, because a handler may open a menu with its own event loop
    // or lead to this widget's removal.
    m_pressedButton = Qt::NoButton;
    event->accept();
    if (pressed != event->button() || !rect().contains(event->position().toPoint())) {
        return;
    }
    const QPointer<MkRecallFileInteraction> self(this);
    mkCatchAndLog(kRecallTreeLogArea, QStringLiteral("Could not open note"), [&] {
        if (pressed == Qt::LeftButton) {
            handleTap();
        } else if (pressed == Qt::RightButton && m_onContextMenu) {
            // The menu runs its own loop and may outlive this row: run a copy.
            const std::function<void(const QPoint &)> menu = m_onContextMenu;
            menu(event->globalPosition().toPoint());
        }
    });
}

// Runs the open callback unless a two-finger tap has just claimed this tap. The suppression is
// used up by the one tap it blocks.
void MkRecallFileInteraction::handleTap()
{
    if (m_tapSuppressed) {
        m_tapSuppressed = false;
        return;
    }
    if (m_onOpen) {
        // Opening a note may rebuild the panel and destroy this widget together with m_onOpen, so
        // a local copy is run.
        const std::function<void()> open = m_onOpen;
        open();
    }
}

// Lifts the suppression after the next frame if no tap has used it up by then. The widget may be
// gone when the frame comes, so the callback checks its guard first.
void MkRecallFileInteraction::releaseTapSuppressionAfterPointerSequence()
{
    if (!m_tapSuppressed) {
        return;
    }
    const QPointer<MkRecallFileInteraction> self(this);
    mkAfterNextFrame(this, [self] {
        if (self) {
            self->m_tapSuppressed = false;
        }
    });
}
