#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What the platform's loader would map to load a shared object into a new process.
namespace portlex::platform {

struct LoaderList {
    std::vector<QByteArray> paths;  // each file it maps besides the object, as the loader
                                    // names it (the loader itself included)
    QString failure;                // the loader's message when it would not load the object
};

// Asks this process's loader, in its list mode in a child process (which runs none of the
// objects' code), which files a load of the object at the absolute `path` maps: its
// dependencies as the loader finds them, through the object's and its loaders' search paths
// ("$ORIGIN" is the folder of `path`), this process's environment and the system's path.
LoaderList ListLoaderFiles(const QByteArray& path);

}  // namespace portlex::platform
