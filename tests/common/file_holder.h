#pragma once

#include <sys/types.h>

#include <QProcess>
#include <QString>

namespace portlex::test {

// A process ("tail -f", at nice 19) that holds the file open until it is ended.
class FileHolder {
  public:
    explicit FileHolder(const QString& path);
    ~FileHolder();
    bool ok() const { return ok_; }
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    // True once the process has ended, waiting up to `waitMs` for it.
    bool Ended(int waitMs = 10000) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(waitMs);
    }

  private:
    QProcess process_;
    bool ok_ = false;
};

}  // namespace portlex::test
