/*
 * Swaps the one child of a layout without margins; null leaves the host empty.
 */
#include "ui/app/mk_content_host.h"

#include <QVBoxLayout>

MkContentHost::MkContentHost(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void MkContentHost::setContent(QWidget *content)
{
    // Without this check, showing the current content again would hide it and schedule its
    // deletion.
    if (content == m_content) {
        return;
    }
    if (m_content != nullptr) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content != nullptr) {
        layout()->addWidget(m_content);
        m_content->show();
    }
}
