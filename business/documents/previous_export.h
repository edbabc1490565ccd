#pragma once

#include <time.h>

#include <QByteArray>
#include <QString>

// What an export of an archive keeps while it unpacks, so that neither a failure nor a process
// cut short loses the earlier export or passes for a current one.
namespace portlex {

// The folder of an earlier export, moved aside while an archive is unpacked over it and
// deleted only once the unpack succeeded. It waits beside the folder under a short name of its
// own, the same for every export of that folder: the name always fits, and the next export
// finds what one cut short left.
class PreviousExport {
  public:
    explicit PreviousExport(const QString& folder);

    // Whether an export of the folder was cut short: the earlier folder still waits aside.
    bool Interrupted() const;
    // Puts back what an export cut short left: the earlier folder returns, and what that
    // export's unpack wrote in its place goes. Throws when it cannot be put back.
    void RestoreInterrupted() const;

    // Moves the earlier folder (when there is one) aside. Throws when it cannot be moved: the
    // folder is then as it was.
    void SetAside();
    // After a failed unpack: the earlier folder returns, and what the unpack left in its place
    // goes. A folder that cannot be put back waits for the next export.
    void Restore() const;
    // After a successful unpack: the earlier folder is deleted.
    void Discard() const;

  private:
    QString folder_;
    QString aside_;
    bool setAside_ = false;
};

// An archive of an export carries its download's time (what makes it current) only once its
// unpack succeeded: until then it is dated at the epoch, so an export that failed or was cut
// short is done again by the next one.
class PendingUnpack {
  public:
    // Throws when the archive's time cannot be changed.
    explicit PendingUnpack(const QString& archive);
    // The unpack succeeded: the archive gets its time back.
    void Done() const;

  private:
    QByteArray archive_;
    timespec modified_{};
};

}  // namespace portlex
