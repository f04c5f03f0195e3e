#pragma once

#include <QString>

// Makes `folder` (and its missing parents) with mode 0700 and checks that the folder itself is a
// real folder of this user: a link or a folder of another user is refused, so nobody else can
// read, place or block the files in it. A folder of ours that others may enter is narrowed to
// 0700. `what` names the folder in the errors ("lock folder"). Raises MkFileSystemException.
void mkEnsurePrivateFolder(const QString &folder, const QString &what);
