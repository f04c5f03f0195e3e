/*
 * Builds a quote as an inset column with a left bar, greying its text through a copied context.
 */
#include "editor/mk_editor/view/node_view/mk_quote_node_view.h"

std::shared_ptr<MkRenderBox> MkQuoteNodeView::build(const MkNodeBuildContext &context)
{
    MkNodeBuildContext quoted = context;
    quoted.baseTextStyle.color = kTextColor;
    buildColumn(quoted, MkEdgeInsets{kTextInset, 0, 0, 0});
    renderState().key()->setLeftBorder(kBarColor, kBarWidth);
    return renderState().key();
}
