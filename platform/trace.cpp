#include "platform/trace.h"

#include <QMutex>

#include <cstdio>

#include "platform/settings.h"

namespace portlex::platform {
namespace {

QMutex& SinkMutex() {
    static QMutex mutex;
    return mutex;
}

TraceSink& CurrentSink() {
    static TraceSink sink;
    return sink;
}

}  // namespace

void Trace(const QString& line) {
    QMutexLocker lock(&SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(line);
        return;
    }
    if (!SettingBool(kTraceEnabled)) return;
    const QByteArray utf8 = line.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
}

void SetTraceSink(TraceSink sink) {
    QMutexLocker lock(&SinkMutex());
    CurrentSink() = std::move(sink);
}

}  // namespace portlex::platform
