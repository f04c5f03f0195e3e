#include "srs/review_session/page/mk_review_completion_icon.h"

#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QPainter>

ReviewCompletionIcon::ReviewCompletionIcon(const ReviewSessionViewModel *session, int size,
                                           QWidget *parent)
    : QWidget(parent), m_session(session), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ReviewCompletionIcon::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPainter painter(this);
    painter.drawPixmap(rect(), mkMaterialIconPixmap(QStringLiteral("check_circle"), m_size,
                                                    mkColor(theme.colorScheme.primary),
                                                    devicePixelRatioF()));
}
