#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace portlex {

class TBizObject;
class TLoginUser;
class TNavWindowItems;
class TSysVarObj;

// One entry of the navigation window list.
class TNavWindowItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int ImageIndex MEMBER ImageIndex)
    Q_PROPERTY(QString StrModName MEMBER StrModName)
    Q_PROPERTY(quint32 FormHandle MEMBER FormHandle)

  public:
    explicit TNavWindowItem(TNavWindowItems* collection);

    TNavWindowItems* Collection() const { return collection_; }

    // From another TNavWindowItem: copies all four values inside an update bracket of this
    // item's collection. Anything else raises Error "Cannot assign a <class> to a
    // TNavWindowItem".
    void Assign(const QObject* source);

    int ImageIndex = 0;
    QString StrModName;
    quint32 FormHandle = 0;
    qint32 Data = 0;  // not published

  private:
    TNavWindowItems* collection_;
};

// The owned collection of navigation window items of one variables object.
class TNavWindowItems : public QObject {
    Q_OBJECT

  public:
    explicit TNavWindowItems(TSysVarObj* owner);

    TSysVarObj* Owner() const { return owner_; }

    TNavWindowItem* Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TNavWindowItem* Item(int index) const { return items_.at(index); }
    void Clear();

    // Replaces the items by copies of another collection's items.
    void Assign(const TNavWindowItems& other);

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() { --updateCount_; }
    int UpdateCount() const { return updateCount_; }

  private:
    TSysVarObj* owner_;
    QList<TNavWindowItem*> items_;
    int updateCount_ = 0;
};

// The variables of one login and vault: working folders, registry key and connection
// string templates, filled in by the login.
class TSysVarObj : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString SysServerUrl MEMBER SysServerUrl)
    Q_PROPERTY(QString SysLoginGUID MEMBER SysLoginGUID)
    Q_PROPERTY(QString SysLoginUserId MEMBER SysLoginUserId)
    Q_PROPERTY(int SysLoginVaultId MEMBER SysLoginVaultId)
    Q_PROPERTY(QString sysWorkingFdr MEMBER sysWorkingFdr)
    Q_PROPERTY(QString CurrentVersionKey MEMBER CurrentVersionKey)
    Q_PROPERTY(QString UpRegisterKey MEMBER UpRegisterKey)
    Q_PROPERTY(QString DownRegisterKey MEMBER DownRegisterKey)
    Q_PROPERTY(QString AddrRegisterKey MEMBER AddrRegisterKey)
    Q_PROPERTY(QString EMailRegisterKey MEMBER EMailRegisterKey)
    Q_PROPERTY(QString DocCacheFolder MEMBER DocCacheFolder)
    Q_PROPERTY(QString DwgWorkingFolder MEMBER DwgWorkingFolder)
    Q_PROPERTY(int TransPackageSize MEMBER TransPackageSize)
    Q_PROPERTY(int MaxTransErrors MEMBER MaxTransErrors)
    Q_PROPERTY(int SysDbType MEMBER SysDbType)
    Q_PROPERTY(QString ADOConnectString MEMBER ADOConnectString)
    Q_PROPERTY(QString AccessConnectString MEMBER AccessConnectString)
    Q_PROPERTY(int SysSobId MEMBER SysSobId)
    Q_PROPERTY(QString SysSobName MEMBER SysSobName)
    Q_PROPERTY(int WorkEntId MEMBER WorkEntId)
    Q_PROPERTY(int WorkInvOrgId MEMBER WorkInvOrgId)
    Q_PROPERTY(int WorkModId MEMBER WorkModId)
    Q_PROPERTY(int NavItemIndex MEMBER NavItemIndex)
    Q_PROPERTY(portlex::TNavWindowItems* Items READ Items WRITE SetItems)

  public:
    // Sets the key, folder and connection-string templates, "%s" and "%d" still in them.
    TSysVarObj();

    TNavWindowItems* Items() const { return items_; }
    // Copies the other collection's items.
    void SetItems(TNavWindowItems* items);

    QString SysServerUrl;
    QString SysLoginGUID;
    QString SysLoginUserId;
    int SysLoginVaultId = 0;
    QString sysWorkingFdr;
    QString CurrentVersionKey;
    QString UpRegisterKey;
    QString DownRegisterKey;
    QString AddrRegisterKey;
    QString EMailRegisterKey;
    QString DocCacheFolder;
    QString DwgWorkingFolder;
    int TransPackageSize = 0;
    int MaxTransErrors = 0;
    int SysDbType = 0;
    QString ADOConnectString;
    QString AccessConnectString;
    int SysSobId = 0;
    QString SysSobName;
    int WorkEntId = 0;
    int WorkInvOrgId = 0;
    int WorkModId = 0;
    int NavItemIndex = 0;

    // Not published, and not freed by this object: the login user's copy made at login and
    // the organisation object given to the login (or none).
    TLoginUser* LoginUser = nullptr;
    TBizObject* SobObject = nullptr;

  private:
    TNavWindowItems* items_;
};

}  // namespace portlex
