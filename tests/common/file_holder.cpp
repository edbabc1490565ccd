#include "tests/common/file_holder.h"

namespace portlex::test {

FileHolder::FileHolder(const QString& path) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("nice"), {QStringLiteral("-n"), QStringLiteral("19"),
                                            QStringLiteral("tail"), QStringLiteral("-f"), path});
    // tail prints the file once it has it open (so the file must not be empty).
    ok_ = process_.waitForStarted(10000) && process_.waitForReadyRead(10000);
}

FileHolder::~FileHolder() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

}  // namespace portlex::test
