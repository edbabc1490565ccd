// Settings lookups, application and file-type questions and service URLs of the login user.
#include <climits>

#include "business/login/login_settings.h"
#include "business/login/login_user.h"
#include "foundation/sys_vars.h"

namespace portlex {
namespace {

// The property's value as text, or none when the item has no such property.
bool ItemText(TBizObject& item, const QString& name, QString& value) {
    // List properties count as absent, so a caller can tell a missing or list property (false,
    // value untouched) from one whose text is empty (true).
    const TPropInfo* prop = FindPropInfo(item.ClassInfo(), name);
    if (prop == nullptr || prop->kind == PropKind::List) return false;
    value = PropText(item, *prop);
    return true;
}

// Discards the found flag: a missing property and an empty one both give an empty string.
QString ItemText(TBizObject& item, const QString& name) {
    QString value;
    ItemText(item, name, value);
    return value;
}

// A missing property or text that is not a whole number gives 0 through QString::toInt.
qint32 ItemInt(TBizObject& item, const QString& name) { return ItemText(item, name).toInt(); }

// The extension with its dot, after the last folder separator; empty when there is none.
QString FileExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype separator = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    // A dot before the last separator is not an extension: "a.b/c" gives empty, "dir/x.TXT" gives
    // ".TXT", ".profile" gives ".profile" and "x." gives ".".
    return dot > separator ? fileName.mid(dot) : QString();
}

QList<TBizObject*> Items(const std::unique_ptr<TBizList>& list) {
    QList<TBizObject*> items;
    // A null list gives an empty result and null entries are skipped, so callers loop without
    // checks.
    for (int i = 0; list != nullptr && i < list->Count(); ++i) {
        if (TBizObject* item = list->At(i)) items.append(item);
    }
    return items;
}

// The first application of the current login user with a published AppName and that id.
TBizObject* CurrentApp(qint32 appId) {
    // Reads the process's login user, not the TLoginUser the caller was invoked on; without a
    // login every lookup through this helper yields null.
    TLoginUser* user = GetLoginUser();
    if (user == nullptr) return nullptr;
    for (TBizObject* app : Items(user->AppOfSys)) {
        QString name;
        // The AppName text itself is unused; the entry only has to publish AppName as a non-list
        // property.
        if (ItemText(*app, QStringLiteral("AppName"), name) &&
            ItemInt(*app, QStringLiteral("AppId")) == appId) {
            return app;
        }
    }
    return nullptr;
}

}  // namespace

QString TLoginUser::GetConfString(const QString& name, const QString& defaultValue,
                                  bool byLanguage) {
    // The first entry whose trimmed ConfName matches wins, so later duplicates are never read; the
    // value itself is returned untrimmed.
    for (TBizObject* item : Items(SysConf)) {
        if (ItemText(*item, QStringLiteral("ConfName"))
                .trimmed()
                .compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        QString value = ItemText(*item, QStringLiteral("ConfValue"));
        // Only values holding a '|' are split. FetchToken gets LanguageId as the index, raised to
        // 1 when zero or negative; without '|' the whole value serves every language.
        if (byLanguage && value.contains(u'|')) {
            QString piece;
            FetchToken(value, u'\t', u'|', piece, std::max(LanguageId, 1));
            return piece;
        }
        return value;
    }
    return defaultValue;
}

bool TLoginUser::GetConfBool(const QString& name) {
    // Only the exact text "1" is true; " 1", "true" or "2" are false, since the value is not
    // trimmed.
    return GetConfString(name) == QLatin1String("1");
}

qint32 TLoginUser::GetConfInt(const QString& name, bool makePositive, qint32 defaultValue) {
    // Only the part before the first '|' is parsed, so "12|x" gives 12, and with makePositive "-5"
    // gives 5. Empty or non-numeric text such as "abc" returns the default unchanged.
    const QString text = GetConfString(name).section(u'|', 0, 0);
    bool ok = false;
    qint32 value = text.toInt(&ok, 10);
    if (!ok) return defaultValue;
    // INT_MIN has no positive counterpart and stays as read.
    if (makePositive && value < 0 && value != INT_MIN) value = -value;
    return value;
}

void TLoginUser::GetConfValue(QStringList& list, const QString& name, QChar separator,
                              bool emptyFirst) {
    list.clear();
    QString text = GetConfString(name).trimmed();
    // A blank setting leaves the list empty, even when emptyFirst asks for a leading empty entry.
    if (text.isEmpty()) return;
    if (emptyFirst) list.append(QString());
    // The loop ends only once text is empty, so it depends on FetchToken removing each returned
    // piece from text.
    while (!text.isEmpty()) {
        QString piece;
        FetchToken(text, separator, QChar(), piece);
        list.append(piece);
    }
}

bool IsNoZipFileFor(const QString& noZipExtensions, const QString& fileName) {
    const QString setting = noZipExtensions.trimmed();
    if (setting.isEmpty()) return false;
    const QString withDot = FileExtension(fileName);
    const QString withoutDot = withDot.mid(1);
    QStringList extensions;
    SplitToList(setting, QStringLiteral(","), extensions, false);
    // Both forms are tried so the setting may list "dwg" or ".dwg". A name without an extension
    // makes both forms empty and matches only if the split list holds an empty entry.
    return extensions.contains(withDot, Qt::CaseInsensitive) ||
           extensions.contains(withoutDot, Qt::CaseInsensitive);
}

bool TLoginUser::IsNoZipFile(const QString& fileName) {
    return IsNoZipFileFor(GetConfString(QStringLiteral("NozipFileExt")), fileName);
}

bool TLoginUser::IsTssDrawing(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    QStringList suffixes;
    GetConfValue(suffixes, QStringLiteral("TssDrawingSuffix"), u',', false);
    // Compared with the dot included, so TssDrawingSuffix entries must be written like ".dwg".
    return suffixes.contains(FileExtension(fileName), Qt::CaseInsensitive);
}

QString TLoginUser::FindAppBySuffix(const QString& fileName, qint32 appId) {
    const QString extension = FileExtension(fileName);
    if (extension.isEmpty()) return {};
    for (TBizObject* app : Items(AppOfSys)) {
        QString suffix;
        if (!ItemText(*app, QStringLiteral("Suffix"), suffix) ||
            suffix.compare(extension, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // appId 0 accepts the first entry with the suffix whatever its id; otherwise entries of
        // another id are passed over and the search goes on.
        if (appId != 0 && ItemInt(*app, QStringLiteral("AppId")) != appId) continue;
        return ItemText(*app, QStringLiteral("ViewDocExt")).trimmed();
    }
    return {};
}

QString TLoginUser::GetAppName(qint32 appId) {
    for (TBizObject* app : Items(AppOfSys)) {
        QString id;
        // An AppId that is not a number reads as 0, so GetAppName(0) can return such an entry's
        // name.
        if (ItemText(*app, QStringLiteral("AppId"), id) && id.toInt() == appId) {
            return ItemText(*app, QStringLiteral("AppName"));
        }
    }
    return {};
}

qint32 TLoginUser::GetSpecialOpen(qint32 appId) {
    TBizObject* app = CurrentApp(appId);
    return app != nullptr ? ItemInt(*app, QStringLiteral("SpecialOpen")) : 0;
}

qint32 TLoginUser::GetDrawClass(qint32 appId) {
    TBizObject* app = CurrentApp(appId);
    return app != nullptr ? ItemInt(*app, QStringLiteral("DrawClas")) : 0;
}

bool TLoginUser::IsProEApp(qint32 appId) {
    for (TBizObject* app : Items(AppOfSys)) {
        QString id;
        QString name;
        if (ItemText(*app, QStringLiteral("appid"), id) &&
            ItemText(*app, QStringLiteral("appname"), name) && id.toInt() == appId &&
            name.compare(QLatin1String("proe"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

int TLoginUser::GetFileOpenMode(const QString& fileName, bool inSpecialWorkspace) {
    QString extension = FileExtension(fileName);
    if (extension.isEmpty()) return 1;
    // A numeric last extension is taken as a version suffix and the one before it is used: for
    // "part.prt.12" the ".12" is dropped and ".prt" is looked up.
    if (IsDigits(extension.mid(1, 10))) {
        extension = FileExtension(fileName.left(fileName.size() - extension.size()));
    }
    int mode = 1;
    for (TBizObject* app : Items(AppOfSys)) {
        QString suffix;
        if (!ItemText(*app, QStringLiteral("Suffix"), suffix) ||
            suffix.compare(extension, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const TLoginUser* current = GetLoginUser();
        // Only the first entry with a matching suffix decides. When the login user's CompOrgId is
        // in its ExcludeComps list, the loop stops with mode 1.
        if (current != nullptr &&
            CommaListContains(QString::number(current->CompOrgId),
                              ItemText(*app, QStringLiteral("ExcludeComps")))) {
            break;
        }
        const qint32 startWay = ItemInt(*app, QStringLiteral("StartWay"));
        // StartWay 2, or StartWay 1 inside a special workspace, gives mode 2; otherwise SpecialFdr
        // 2 gives 3, and anything else keeps 1.
        if (startWay == 2 || (startWay == 1 && inSpecialWorkspace)) {
            mode = 2;
        } else if (ItemInt(*app, QStringLiteral("SpecialFdr")) == 2) {
            mode = 3;
        }
        break;
    }
    if (mode > 1) BusinessPackageLoader(platform::SettingText(kOpenModePackages));
    return mode;
}

QString TLoginUser::GetServiceUrl(const QString& serviceText) {
    // The first character of serviceText is dropped before matching.
    const QString service = serviceText.mid(1);
    for (TBizObject* item : Items(ServiceUrlOfSys)) {
        QString pattern = ItemText(*item, QStringLiteral("servicename"));
        // The first ".*" and then the first '*' are removed, and what is left must be a
        // case-insensitive prefix of the service. Entries are tried in order, so an empty pattern
        // matches every service; "doc.*" becomes "doc" and matches "docview".
        const qsizetype dotStar = pattern.indexOf(QLatin1String(".*"));
        if (dotStar >= 0) pattern.remove(dotStar, 2);
        const qsizetype star = pattern.indexOf(u'*');
        if (star >= 0) pattern.remove(star, 1);
        if (service.left(pattern.size()).compare(pattern, Qt::CaseInsensitive) == 0 &&
            service.size() >= pattern.size()) {
            return ItemText(*item, QStringLiteral("url"));
        }
    }
    return {};
}

}  // namespace portlex
