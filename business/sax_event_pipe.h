#pragma once

#include <QByteArray>

#include "business/sax_push_parse.h"

// Parsing beside loading: a worker thread runs the parser and records its events in batches;
// the calling thread replays them into its sink, so the objects are only touched there.
namespace portlex {

// Parses the answer on a worker thread and hands every event to `sink` on this thread, in
// order. Memory stays bounded: a few batches are in flight at most. When the sink stops, the
// parser stops too. The worker is always joined before this returns or throws; when no
// thread can be started, the answer is parsed on this thread.
SaxParseOutcome ParseBesideSink(const QByteArray& answer, SaxEventSink& sink);

}  // namespace portlex
