#pragma once

#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_review_page_inputs.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class ReviewCardView;

// The review page: follows the session and shows, by its state, nothing (idle), the loading
// view, the error view, the finished view or the card view. The card view is kept while cards
// show, so the answer editor keeps its state from card to card.
class ReviewSessionWidget final : public QWidget
{
    Q_OBJECT

public:
    explicit ReviewSessionWidget(QWidget *parent = nullptr);
    ~ReviewSessionWidget() override;

    void setInputs(ReviewPageInputs inputs);
    const ReviewPageInputs &inputs() const { return m_inputs; }

    // The view shown now; null while idle.
    QWidget *currentView() const { return m_view; }
    ReviewCardView *cardView() const;

private:
    void refresh();
    void show(QWidget *view, std::optional<ReviewSessionState> state);

    ReviewPageInputs m_inputs;
    QMetaObject::Connection m_listener;
    QPointer<QWidget> m_view;
    std::optional<ReviewSessionState> m_shownState;
};
