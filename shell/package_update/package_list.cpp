/*
 * Parses the ";"-separated package list into TUpgradeFile records, cutting each record's fields at
 * "|" in a fixed order. ParsePackageList keeps records in list order and, along the way, records
 * the last program and library indices and the first unsafe name. PathInFolder, which is shared
 * with the package-library checks, builds every local path from a name's safe relative parts.
 */
#include "shell/package_update/package_list.h"

#include <algorithm>
#include <limits>

#include "foundation/safe_extract.h"
#include "shell/package_update/package_file_names.h"
#include "update/update_text_helpers.h"

namespace portlex {
namespace {

QString NextField(QString& record) {
    QString field;
    CutToken(record, u'|', QChar(), field);
    return field;
}

template <typename Number>
Number NumberOr0(const QString& text) {
    bool ok = false;
    // Values outside the target type read as 0: "3000000000" parses as a qint64 but exceeds
    // qint32, and "abc" fails to parse at all.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<Number>::min() ||
        value > std::numeric_limits<Number>::max())
        return 0;
    return static_cast<Number>(value);
}

TUpgradeFile ParseRecord(QString record, const QString& sourceBase, const QString& packageFolder) {
    TUpgradeFile file;
    file.DocName = NextField(record);
    file.DocRev = NextField(record);
    file.FileSize = NumberOr0<qint32>(NextField(record));
    file.FileTime = NextField(record);
    // Only the exact text "2" sets the flag; "02" and " 2" do not, since this field is not
    // trimmed.
    file.IsZip = NextField(record) == QLatin1String("2");
    file.RegName = NextField(record).trimmed();
    file.Guid = NextField(record).trimmed();
    file.RegType = NumberOr0<qint32>(NextField(record));
    // The CRC takes the whole rest of the record, so a record with an extra "|field" at its end
    // gives a CRC text that does not parse, and the CRC reads 0.
    file.Crc = NumberOr0<qint32>(record);
    // The raw DocName is appended, with any "\" separators as they stand.
    file.SrcUrl = sourceBase + file.DocName;
    // Where the download forms install it: its listed path inside the package folder.
    file.LocalPath = PathInFolder(packageFolder, InstalledFileName(file.DocName));
    return file;
}

bool StaysInside(const QString& name) { return SafeRelativeParts(name).has_value(); }

}  // namespace

QString PathInFolder(const QString& folder, const QString& name) {
    const std::optional<QStringList> parts = SafeRelativeParts(name);
    return parts ? folder + parts->join(u'/') : QString();
}

PackageList ParsePackageList(const QString& filesInfo, const QString& serverUrl,
                             const QString& packageFolder) {
    PackageList list;
    const QString sourceBase = serverUrl.endsWith(u'/') ? serverUrl : serverUrl + u'/';
    QString rest = filesInfo;
    while (!rest.isEmpty()) {
        QString record;
        CutToken(rest, u';', QChar(), record);
        // Empty records, such as the one between ";;" or after a trailing ";", are skipped.
        if (record.isEmpty()) continue;
        TUpgradeFile file = ParseRecord(record, sourceBase, packageFolder);
        // Only the first unsafe name is kept, and DocName is tested before RegName. An empty
        // DocName is stored as the two-character text "", so `unsafeName` is still non-empty.
        if (list.unsafeName.isNull()) {
            if (!StaysInside(file.DocName))
                list.unsafeName = file.DocName.isEmpty() ? QStringLiteral("\"\"") : file.DocName;
            else if (!file.RegName.isEmpty() && !StaysInside(file.RegName))
                list.unsafeName = file.RegName;
        }
        // The index is taken before the append, so it points at this record; a later record of the
        // same kind replaces it.
        if (file.RegType == 4) list.programIndex = int(list.records.size());
        if (file.RegType == 5) list.libraryIndex = int(list.records.size());
        list.records.append(std::move(file));
    }
    return list;
}

}  // namespace portlex
