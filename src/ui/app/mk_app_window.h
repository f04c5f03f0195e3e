#pragma once

#include "ui/app/mk_content_host.h"

// The program's desktop window: it shows one application at a time (a storage screen or the
// normal application) and carries the view context that every view inside it reads.
class MkAppWindow final : public MkContentHost
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 560;

    explicit MkAppWindow(QWidget *parent = nullptr);

    // Shows `app` (taking ownership) in place of the current one.
    void setApp(QWidget *app) { setContent(app); }
    QWidget *app() const { return content(); }
};
