// The variables object of a login: working folders, store key names and connection strings.
#include <QDir>

#include "business/login/login_package_source.h"
#include "business/login/login_settings.h"
#include "business/login/login_user.h"
#include "foundation/folder_helpers.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"
#include "platform/user_folders.h"

namespace portlex {
namespace {

// Fills "%s" and "%d" in order from `args` in one pass ("%%" gives "%"); the inserted texts
// are not read again, so a '%' in them stays a plain character.
QString FillTemplate(const QString& pattern, const QStringList& args) {
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%' && i + 1 < pattern.size()) {
            const QChar kind = pattern[i + 1];
            if (kind == u'%') {
                result += u'%';
                ++i;
                continue;
            }
            if ((kind == u's' || kind == u'd') && next < args.size()) {
                result += args[next++];
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

// One path component made from a name the server gave: folder separators, control
// characters and '%' become '_', and a name that would leave the folder ("", ".", "..")
// becomes "_".
QString SafeFolderName(const QString& name) {
    QString safe = name;
    for (QChar& c : safe) {
        if (c == u'/' || c == u'\\' || c == u'%' || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'_';
        }
    }
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")) {
        return QStringLiteral("_");
    }
    return safe;
}

// The server's working folder when it is an absolute path without "..", else this user's own.
QString WorkingFolder(TLoginUser& user) {
    QString folder = user.GetConfString(QStringLiteral("ClientWorkingFolder"));
    folder.replace(u'\\', u'/');
    const bool usable =
        folder.startsWith(u'/') && !folder.split(u'/').contains(QLatin1String(".."));
    if (!usable) {
        folder = platform::SettingText(kClientWorkingFolder);
        if (folder.isEmpty()) folder = platform::DataFolder() + QStringLiteral("/work/");
    }
    return IncludeBackslash(QDir::cleanPath(folder));
}

}  // namespace

TSysVarObj* TLoginUser::SetupWorkingFolders(TBizObject* sob) {
    auto vars = std::make_unique<TSysVarObj>();
    vars->SysLoginUserId = UserId;
    vars->SysLoginGUID = LoginGUID;
    const QString work = WorkingFolder(*this);
    const QString vault = QString::number(VaultId);
    const QString userFolder = SafeFolderName(UserId);
    vars->DwgWorkingFolder = GetConfBool(QStringLiteral("DealDwgSpecially"))
                                 ? FillTemplate(vars->DwgWorkingFolder, {work, vault})
                                 : QString();
    vars->sysWorkingFdr = FillTemplate(QStringLiteral("%svault_%d/%s/"), {work, vault, userFolder});
    vars->DocCacheFolder = FillTemplate(vars->DocCacheFolder, {work, vault});
    vars->SysLoginVaultId = VaultId;
    vars->SysServerUrl = ServerBase;
    for (QString* key : {&vars->CurrentVersionKey, &vars->UpRegisterKey, &vars->DownRegisterKey,
                         &vars->AddrRegisterKey, &vars->EMailRegisterKey}) {
        *key = FillTemplate(*key, {ServerBase, vault, userFolder});
    }
    vars->ADOConnectString = FillTemplate(vars->ADOConnectString, {vars->sysWorkingFdr});
    // The "%s" left in it takes a file name later: a '%' of the folder is written as "%%".
    QString escaped = vars->sysWorkingFdr;
    escaped.replace(u'%', QLatin1String("%%"));
    vars->AccessConnectString =
        FillTemplate(vars->AccessConnectString, {escaped + QStringLiteral("%s")});
    if (sob != nullptr) {
        const TPropInfo* id = FindPropInfo(sob->ClassInfo(), QStringLiteral("SobId"));
        const TPropInfo* name = FindPropInfo(sob->ClassInfo(), QStringLiteral("SobName"));
        if (id != nullptr) vars->SysSobId = PropText(*sob, *id).toInt();
        if (name != nullptr) vars->SysSobName = PropText(*sob, *name);
        vars->SobObject = sob->Clone(true).release();
    }
    vars->LoginUser = static_cast<TLoginUser*>(Clone(true).release());
    // The copy outlives this object: the package loader now serves it.
    ServeLoginPackages(*vars->LoginUser);
    SysVarList.append(vars.get());
    return vars.release();
}

}  // namespace portlex
