// libFuzzer target: a package update's parameter text and its package list, as an
// application's page hands them over. The input is tried as the list itself, as the decoded
// parameter text and as the Base64 text; every path the list yields stays in its folder.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/package_update/package_list.h"
#include "shell/package_update/package_params.h"

namespace portlex::fuzz {
namespace {

void ParseList(const QString& filesInfo, const QString& serverUrl) {
    const QString folder = QStringLiteral("/pkg/ACME/");
    const PackageList list = ParsePackageList(filesInfo, serverUrl, folder);
    if (!list.unsafeName.isNull()) return;
    for (const TUpgradeFile& record : list.records) {
        const QString path = PathInFolder(folder, record.DocName);
        if (!path.startsWith(folder) || path.contains(QLatin1String("/../")) ||
            path.endsWith(QLatin1String("/..")))
            std::abort();
    }
}

}  // namespace
}  // namespace portlex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    portlex::fuzz::ParseList(text, text);
    for (const QString& parameters :
         {QString::fromLatin1(bytes), QString::fromLatin1(bytes.toBase64())}) {
        const std::optional<portlex::PackageUpdateParams> params =
            portlex::DecodePackageParams(parameters);
        if (!params) continue;
        portlex::IsPlainCompId(params->compId);
        portlex::PackageServerUrlOf(params->serverUrl);
        portlex::fuzz::ParseList(params->filesInfo, params->serverUrl);
    }
    return 0;
}
