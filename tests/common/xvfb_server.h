#pragma once

#include <QString>
#include <QStringList>

namespace portlex::test {

// A private X server (Xvfb with -displayfd) for tests that need real top-level windows. It
// ends with this object, or with the test program however that ends.
class XvfbServer {
  public:
    // `options`: more options of Xvfb (for example "-extension", "X-Resource").
    explicit XvfbServer(const QStringList& options = {});
    ~XvfbServer();
    bool ok() const { return pid_ > 0; }
    qint64 pid() const { return pid_; }
    const QString& display() const { return display_; }

  private:
    qint64 pid_ = 0;
    QString display_;
};

// One private X server for the whole test program, started on first use; DISPLAY then names
// it, since this process keeps its X connection once made. nullptr when Xvfb is missing.
const XvfbServer* SharedXvfb();

}  // namespace portlex::test
