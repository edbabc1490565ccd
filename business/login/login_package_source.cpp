#include "business/login/login_package_source.h"

#include "business/biz_property.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "business/packages/package_source.h"
#include "foundation/error.h"

namespace portlex {
namespace {

// The text of a published property; empty when the item's class has none of that name.
QString Field(TBizObject& item, const QString& name) {
    const TPropInfo* prop = FindPropInfo(item.ClassInfo(), name);
    return prop != nullptr ? PropText(item, *prop) : QString();
}

class LoginPackageSource : public PackageSource {
  public:
    const TLoginUser* User() const { return user_; }
    void Serve(TLoginUser* user) { user_ = user; }

    QList<TPackageRecord> Records() override {
        QList<TPackageRecord> records;
        TBizList* list = user_ != nullptr ? user_->DocOfDll.get() : nullptr;
        for (int i = 0; list != nullptr && i < list->Count(); ++i) {
            TBizObject* item = list->At(i);
            if (item == nullptr) continue;
            TPackageRecord record;
            record.DocName = Field(*item, QStringLiteral("DocName"));
            record.Note = Field(*item, QStringLiteral("Note"));
            record.DocType = Field(*item, QStringLiteral("DocType")).toInt();
            record.ZipSize = Field(*item, QStringLiteral("ZipSize")).toLongLong();
            record.CRC32 = Field(*item, QStringLiteral("CRC32")).toInt();
            record.TmpFileName = Field(*item, QStringLiteral("TmpFileName"));
            records.append(record);
        }
        return records;
    }

    QString UpgradeUrl() override { return user_ != nullptr ? user_->UpgradeUrl : QString(); }

    // The archive comes in packages from the update service at the upgrade address (checked
    // by the download like every file service address), without resume, checked against the
    // record's CRC-32 (the loader compares size and CRC-32 again before it uses the file).
    void Fetch(const TPackageRecord& record, const QString& address, const QString& targetPath,
               bool transferOption) override {
        if (record.ZipSize < 0)
            throw Error(QStringLiteral("包文件\"%1\"的大小无效！").arg(record.DocName));
        TRNVDoc package;
        if (user_ != nullptr) user_->CopyLoginContext(package);
        package.DocName = record.DocName;
        package.TmpFileName = record.TmpFileName;
        package.ZipSize = static_cast<qint32>(record.ZipSize);
        package.CRC32 = record.CRC32;
        if (!address.isEmpty())
            package.SetBaseUrl(address.endsWith(u'/') ? address : address + u'/');
        package.DownloadFile(address, record.TmpFileName, targetPath, QString(), record.ZipSize,
                             record.CRC32, false, transferOption ? 1 : 0, true);
    }

  private:
    TLoginUser* user_ = nullptr;
};

// Never destroyed: a login user freed during exit may still ask for it.
LoginPackageSource& Source() {
    static auto* source = new LoginPackageSource;
    return *source;
}

}  // namespace

void ServeLoginPackages(TLoginUser& user) {
    Source().Serve(&user);
    InstallPackageSource(&Source());
}

void StopServingLoginPackages(const TLoginUser& user) {
    if (Source().User() != &user) return;
    Source().Serve(nullptr);
    if (CurrentPackageSource() == &Source()) InstallPackageSource(nullptr);
}

}  // namespace portlex
