/*
 * Maps each trace area to its own Qt logging category and writes trace lines. A line goes to the
 * installed sink if there is one. Otherwise it goes to standard error, but only when the area's
 * debug level or the trace setting is on. One mutex covers the sink, its replacement and every
 * write, so lines from different threads come out whole and in lock order.
 */
#include "platform/trace.h"

#include <QMutex>

#include <cstdio>

#include "platform/settings.h"

namespace portlex::platform {
namespace {

// Debug lines are off by default; Qt enables the other levels.
Q_LOGGING_CATEGORY(httpTrace, "portlex.http", QtInfoMsg)
Q_LOGGING_CATEGORY(transferTrace, "portlex.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(startTrace, "portlex.start", QtInfoMsg)
Q_LOGGING_CATEGORY(launchTrace, "portlex.launch", QtInfoMsg)
Q_LOGGING_CATEGORY(updateTrace, "portlex.update", QtInfoMsg)
Q_LOGGING_CATEGORY(toolTrace, "portlex.tool", QtInfoMsg)
Q_LOGGING_CATEGORY(windowTrace, "portlex.window", QtInfoMsg)
Q_LOGGING_CATEGORY(storeTrace, "portlex.store", QtInfoMsg)
Q_LOGGING_CATEGORY(otherTrace, "portlex.other", QtInfoMsg)

// Never destroyed: threads the program does not stop may trace while it exits.
QMutex& SinkMutex() {
    static QMutex* const mutex = new QMutex;
    return *mutex;
}

TraceSink& CurrentSink() {
    // Same heap-allocated, never-freed pattern as the mutex. An empty function means no sink.
    static TraceSink* const sink = new TraceSink;
    return *sink;
}

}  // namespace

const QLoggingCategory& TraceCategory(TraceArea area) {
    switch (area) {
        case TraceArea::Http:
            return httpTrace();
        case TraceArea::Transfer:
            return transferTrace();
        case TraceArea::Start:
            return startTrace();
        case TraceArea::Launch:
            return launchTrace();
        case TraceArea::Update:
            return updateTrace();
        case TraceArea::DocumentTool:
            return toolTrace();
        case TraceArea::Window:
            return windowTrace();
        case TraceArea::Store:
            return storeTrace();
        // Other, and any value outside the enum, fall through to portlex.other.
        case TraceArea::Other:
            break;
    }
    return otherTrace();
}

bool TraceEnabled(TraceArea area) {
    {
        QMutexLocker lock(&SinkMutex());
        // An installed sink makes every area count as enabled, whatever the rules and setting say.
        if (CurrentSink()) return true;
    }
    return TraceCategory(area).isDebugEnabled() || SettingBool(kTraceEnabled);
}

void Trace(TraceArea area, const QString& line) {
    QMutexLocker lock(&SinkMutex());
    if (CurrentSink()) {
        // The sink is called with the mutex held, so a sink that calls Trace() or SetTraceSink()
        // would deadlock on this non-recursive mutex.
        CurrentSink()(line);
        return;
    }
    if (!TraceCategory(area).isDebugEnabled() && !SettingBool(kTraceEnabled)) return;
    const QByteArray utf8 = line.toUtf8();
    // The write happens under the lock, so lines from different threads do not interleave.
    std::fprintf(stderr, "%s\n", utf8.constData());
}

void Trace(const QString& line) { Trace(TraceArea::Other, line); }

void SetTraceSink(TraceSink sink) {
    QMutexLocker lock(&SinkMutex());
    CurrentSink() = std::move(sink);
}

}  // namespace portlex::platform
