#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkInlineImageNodeViewModel;

// The callbacks that node views and node view models read from the root view model. The
// document view model sets them; each may be none.

// A note-relative reference in, an absolute local path or none out (cloud workspaces resolve
// relative resources only asynchronously).
using MkAsyncResourcePathResolver =
    std::function<QCoro::Task<std::optional<QString>>(QString reference)>;
// Opens a link destination written in a note; true when it was handled.
using MkAsyncMarkdownLinkOpener = std::function<QCoro::Task<bool>(QString destination)>;
// Save, move or view the image or media item of a view model.
using MkMediaRequestHandler = std::function<void(MkInlineImageNodeViewModel &viewModel)>;
