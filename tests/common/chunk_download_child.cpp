// Runs one chunked download (the ".orz" variant) in a process of its own, so that a test can
// kill it half way. Arguments: server URL, server file name, CRC, size, temporary path,
// chunks in flight. Exits 0 when the file is whole, 1 with the error text otherwise.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "foundation/error.h"
#include "tests/common/quiet_front_end.h"
#include "update/chunk_download.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 7) {
        std::fputs("usage: chunk_download_child URL NAME CRC SIZE TEMP IN_FLIGHT\n", stderr);
        return 2;
    }
    portlex::test::QuietFrontEnd front;
    front.ChunksInFlight = args[6].toInt();
    try {
        portlex::DownloadFile(front, args[1], args[2], true, args[3].toInt(), args[4].toLongLong(),
                              args[5]);
    } catch (const portlex::Error& e) {
        std::fputs(e.text().toUtf8().constData(), stderr);
        return 1;
    }
    return 0;
}
