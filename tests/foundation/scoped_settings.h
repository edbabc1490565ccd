#pragma once

#include <QCoreApplication>
#include <QStringList>

#include "tests/common/test_environment.h"

namespace portlex::test {

// Writes settings for one test and puts back the test main's own settings afterwards.
class ScopedSettings {
  public:
    explicit ScopedSettings(const QStringList& lines) { WriteSettings(Base() + lines); }
    ~ScopedSettings() { WriteSettings(Base()); }

  private:
    static QStringList Base() {
        return {QStringLiteral("diagnostics/ipc_name_prefix=test%1_")
                    .arg(QCoreApplication::applicationPid())};
    }
};

}  // namespace portlex::test
