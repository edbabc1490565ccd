// The server's file list: read, reduced to the program's entries, given "other" and saved as
// the update job, which reads back.
#include <cstdlib>

#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"
#include "update/upgrade_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    try {
        // Load throws portlex::Error on a rejected list, which the catch below swallows at any
        // step.
        portlex::UpgradeJobDocument list =
            portlex::UpgradeJobDocument::Load(portlex::fuzz::Bytes(data, size));
        for (const portlex::FileListEntry& entry : list.Entries()) {
            // Size, RegType and Crc are called only so that each entry's text is parsed; their
            // results are unused.
            entry.Size();
            entry.RegType();
            entry.Crc();
        }
        // Only entries named portlex.exe, compared without case, are kept.
        list.KeepChildren([](const portlex::FileListEntry& entry) {
            return entry.docName.compare(QLatin1String("portlex.exe"), Qt::CaseInsensitive) == 0;
        });
        // The serverurl value holds XML-special characters, so Save has to escape them for the job
        // to load again.
        list.AppendElement(QStringLiteral("other"),
                           {{QStringLiteral("serverurl"), QStringLiteral("http://h/<&>")},
                            {QStringLiteral("callparam"), QStringLiteral("portlex://login/?x")}});
        const QByteArray job = list.Save();
        // The saved job is loaded again and its entries listed.
        portlex::UpgradeJobDocument::Load(job).Entries();
    } catch (const portlex::Error&) {
    }
    return 0;
}
