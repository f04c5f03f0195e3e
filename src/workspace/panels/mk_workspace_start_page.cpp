#include "workspace/panels/mk_workspace_start_page.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_data.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A folder's last component; the folder itself when it has none.
QString startPageFolderName(const QString &folder)
{
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    return name.isEmpty() ? folder : name;
}

} // namespace

MkWorkspaceStartPage::MkWorkspaceStartPage(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto *viewport = new QWidget(scroll);
    auto *row = new QHBoxLayout(viewport);
    row->setContentsMargins(24, 32, 24, 32);
    m_body = new QWidget(viewport);
    m_body->setMaximumWidth(kMaximumContentWidth);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(8);
    row->addStretch(1);
    row->addWidget(m_body, 0, Qt::AlignTop);
    row->addStretch(1);
    scroll->setWidget(viewport);

    if (MkViewContext *context = MkViewContext::of(this)) {
        connect(context, &MkViewContext::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

void MkWorkspaceStartPage::setInputs(MkWorkspaceStartPageInputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

QPushButton *MkWorkspaceStartPage::link(const QString &label) const
{
    for (QPushButton *button : m_body->findChildren<QPushButton *>()) {
        if (button->text() == label && !button->property("mkRemoved").toBool()) {
            return button;
        }
    }
    return nullptr;
}

void MkWorkspaceStartPage::rebuild()
{
    // A link may be the sender of what caused this rebuild, so the old parts go later.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setProperty("mkRemoved", true);
            for (QWidget *child : widget->findChildren<QWidget *>()) {
                child->setProperty("mkRemoved", true);
            }
            widget->deleteLater();
        }
        delete item;
    }
    if (m_inputs.hasWorkspace) {
        buildOverview();
    } else {
        buildWelcome();
    }
    m_bodyLayout->addStretch(1);
}

void MkWorkspaceStartPage::addText(const QString &text, int pixelSize, bool muted, bool bold)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    auto *label = new QLabel(text, m_body);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     mkColor(muted ? theme.colorScheme.onSurfaceVariant : theme.colorScheme.onSurface));
    label->setPalette(palette);
    m_bodyLayout->addWidget(label);
}

QPushButton *MkWorkspaceStartPage::addLink(const QString &label, std::function<void()> operation)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    auto *button = new QPushButton(label, m_body);
    button->setFlat(true);
    button->setEnabled(static_cast<bool>(operation));
    if (operation) {
        mkStyleTextButton(button, mkColor(theme.colorScheme.primary));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, std::move(operation));
    } else {
        QColor muted = mkColor(theme.colorScheme.onSurfaceVariant);
        muted.setAlphaF(0.5);
        mkStyleTextButton(button, muted);
    }
    m_bodyLayout->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

void MkWorkspaceStartPage::buildWelcome()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    addText(texts.uiWorkspaceWelcomeTitle(), 28, false, true);
    addText(texts.uiWorkspaceStartBody(), 15, true);
    if (!m_inputs.localWorkspaces.isEmpty()) {
        addText(texts.workspaceLocalWorkspace(), 17, false, true);
        for (const MkWorkspaceConfig &workspace : m_inputs.localWorkspaces) {
            const QString label = workspace.name().isEmpty()
                                      ? startPageFolderName(workspace.rootDirectory())
                                      : workspace.name();
            std::function<void()> open;
            if (m_inputs.onSwitchWorkspace) {
                open = [switchTo = m_inputs.onSwitchWorkspace, workspace] { switchTo(workspace); };
            }
            addLink(label, std::move(open));
            addText(workspace.rootDirectory(), 12, true);
        }
    }
    addLink(texts.actionSwitchWorkspace(), m_inputs.onShowWorkspaceSwitcher);
    addLink(texts.actionAddWorkspace(), m_inputs.onAddCloudWorkspace);
}

void MkWorkspaceStartPage::buildOverview()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    addText(texts.uiToday(), 28, false, true);
    QString name;
    if (m_inputs.workspaceName && !m_inputs.workspaceName->isEmpty()) {
        name = *m_inputs.workspaceName;
    } else if (m_inputs.localRoot && !m_inputs.localRoot->isEmpty()) {
        name = startPageFolderName(*m_inputs.localRoot);
    }
    addText(name, 14, true);
    addLink(texts.uiTodaysDailyNote(), m_inputs.onOpenTodayDailyNote);
    addLink(texts.uiNewNote(), m_inputs.onNewNote);
    addLink(texts.uiSearchNotes(), m_inputs.onFindFile);
    buildRecentDocuments();
}

void MkWorkspaceStartPage::buildRecentDocuments()
{
    if (m_inputs.recentDocuments.isEmpty()) {
        return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    addText(texts.uiContinueNoting(), 17, false, true);
    addLink(texts.actionClear(), m_inputs.onClearRecentDocuments);
    const QList<MkRecentDocument> shown = m_inputs.recentDocuments.mid(0, kRecentDocumentLimit);
    for (const MkRecentDocument &entry : shown) {
        std::function<void()> open;
        if (m_inputs.onOpenRecentDocument) {
            open = [openEntry = m_inputs.onOpenRecentDocument, entry] { openEntry(entry); };
        }
        addLink(entry.name(), std::move(open));
        const std::optional<QString> parent = entry.parentLabel(m_inputs.localRoot);
        if (parent && *parent != QStringLiteral(".")) {
            addText(*parent, 12, true);
        }
    }
}
