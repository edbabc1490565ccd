#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a private home for the process and a sandbox that shows
// whether an unpacking step wrote anywhere but its target folder.
namespace portlex::fuzz {

// Points HOME, the XDG folders and the temporary folder at a fresh folder of this process
// and creates the Qt application object; call at the start of each input (does its work once).
void Setup();

// Replaces the settings file by `content` (INI text) and reads it again.
void WriteSettings(const QByteArray& content);

// Aborts, which the fuzzer reports as a finding, when a property of the target does not hold.
void Require(bool condition);

QByteArray Bytes(const uint8_t* data, size_t size);
// The bytes as UTF-8 (invalid sequences replaced), as a page or a server would hand them on.
QString Text(const uint8_t* data, size_t size);

// An input of several pieces: the bytes cut at each "\n----\n" into `count` pieces, the last
// taking the rest; missing pieces are empty.
QList<QByteArray> Pieces(const QByteArray& bytes, int count);

// A folder with an empty `target` folder holding a symbolic link "link" to the sibling folder
// `outside`, and a place for the input file. Check() aborts when anything beside the target
// changed: a file outside it, or anything in `outside`.
class Sandbox {
  public:
    Sandbox();
    // Empties the target (keeping its link) and writes `bytes` as the input file.
    void Reset(const QByteArray& bytes);
    QString target() const { return target_; }
    QString input() const { return input_; }
    void Check() const;

  private:
    QString root_, target_, outside_, input_;
};

}  // namespace portlex::fuzz
