#pragma once

#include <QByteArray>
#include <QString>

namespace portlex::test {

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// Writes the file whole, creating its folders; a failure fails the running test.
void WriteAll(const QString& path, const QByteArray& bytes);

}  // namespace portlex::test
