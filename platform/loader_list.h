#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What the platform's loader would map to load a shared object into this process.
namespace portlex::platform {

struct LoaderList {
    std::vector<QByteArray> paths;  // each file it maps besides the object, by its absolute
                                    // path as the loader names it (the loader itself included)
    std::vector<QByteArray> tried;  // each absolute path it tried while searching for a name
    QString failure;                // why there is no list: the loader's message or line, or
                                    // why its answer cannot be the one this process's gets
};

// The time a list may take; a file that blocks its open (a FIFO) on the search path would
// hold the loader for ever.
constexpr int kLoaderListMilliseconds = 10000;

// Asks this process's loader, in its list mode in a child process (which runs none of the
// objects' code), which files a load of the object at the absolute `path` maps: its
// dependencies as the loader finds them, through the object's and its loaders' search paths
// ("$ORIGIN" is the folder of `path`), the environment this process's loader started with and
// the system's path, and every file it tries on the way. Every line of the answer must be read
// unambiguously as the kernel's virtual object or an absolute path, else it is the failure.
// Fails where this process's loader would search otherwise than the child's: the program was
// started through the loader explicitly, it carries an RPATH of its own, or the search path it
// started with holds a token ("$ORIGIN" names another folder there).
LoaderList ListLoaderFiles(const QByteArray& path, int milliseconds = kLoaderListMilliseconds);

}  // namespace portlex::platform
