#include "workspace/panels/mk_outline_panel.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"

#include <QListWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shifts each row right by its heading level.
class OutlineIndentDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented = option;
        indented.rect.setLeft(option.rect.left() + indentOf(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indentOf(index);
        return size;
    }

private:
    static int indentOf(const QModelIndex &index)
    {
        const int level = index.data(OutlinePanel::kLevelRole).toInt();
        return std::max(0, level - 1) * OutlinePanel::kIndentPerLevel;
    }
};

} // namespace

OutlinePanel::OutlinePanel(QWidget *parent)
    : QWidget(parent), m_header(new PanelHeader(this)), m_list(new QListWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows lie on the side panel's own background.
    QPalette listColors = m_list->palette();
    listColors.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listColors);
    m_list->setItemDelegate(new OutlineIndentDelegate(m_list));
    m_list->setTextElideMode(Qt::ElideRight);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { activate(*item); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { activate(*item); });
    refresh();
}

void OutlinePanel::setInputs(Inputs inputs)
{
    const bool itemsChanged = inputs.items != m_inputs.items;
    m_inputs = std::move(inputs);
    if (itemsChanged) {
        refresh();
    }
    m_header->setTitle(MkViewContext::localizationsOf(this).panelOutline());
}

void OutlinePanel::activate(const QListWidgetItem &item)
{
    if (m_inputs.viewModel != nullptr && m_inputs.viewModel->scrollToNode) {
        m_inputs.viewModel->scrollToNode(item.data(kNodeIdRole).toString());
    }
}

void OutlinePanel::refresh()
{
    m_header->setTitle(MkViewContext::localizationsOf(this).panelOutline());
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const NoteOutlineItem &heading : m_inputs.items) {
        auto *item = new QListWidgetItem(heading.title(), m_list);
        item->setData(kLevelRole, heading.level());
        item->setData(kNodeIdRole, heading.nodeId());
    }
}
