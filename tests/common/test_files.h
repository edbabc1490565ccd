#pragma once

#include <QByteArray>
#include <QString>

namespace portlex::test {

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// Writes the file whole, creating its folders; a failure fails the running test.
void WriteAll(const QString& path, const QByteArray& bytes);
// Makes `levels` folders named `name`, each inside the last, below the open folder `parent`
// (through descriptors: the path may pass PATH_MAX), with a file "deepest.txt" in the last,
// which gets `mode`. False when something cannot be made.
bool MakeFolderChain(int parent, const QByteArray& name, int levels, unsigned mode = 0700);

}  // namespace portlex::test
