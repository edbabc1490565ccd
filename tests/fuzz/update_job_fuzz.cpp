// libFuzzer target: update job files as the updater reads them, and the launch text it
// splits into arguments.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "foundation/error.h"
#include "update/chunk_download.h"
#include "updater/command_line.h"
#include "updater/upgrade_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const portlex::updater::UpgradeJobInfo job = portlex::updater::ReadUpgradeJob(bytes);
        portlex::updater::SplitCommandLine(job.callParam);
        portlex::IsAllowedDownloadServer(job.serverUrl);
    } catch (const portlex::Error&) {
    }
    portlex::updater::SplitCommandLine(QString::fromUtf8(bytes));
    return 0;
}
