#pragma once

#include <QByteArray>
#include <QString>

// Removing a whole folder through folder descriptors: no path is ever built, so a tree of any
// depth goes (no PATH_MAX), a link inside is removed and never followed, and a read-only
// folder of the tree is made writable before its entries go.
namespace portlex {

// Removes `name` (a plain name in the folder `parentFd`) with everything below it. True when it
// is gone (also when it was not there); else false with the failed call and its reason in
// `error` (when given).
bool RemoveFolderTree(int parentFd, const QByteArray& name, QString* error = nullptr);

}  // namespace portlex
