#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include "business/catalogue/rights_org_classes.h"
#include "foundation/text_helpers.h"

// The logged-in user of the business-object framework: the login request merged with the
// per-user client cache, the settings the server sends, the application and file-type
// questions of the document code, service URLs and the working folders of the login.
namespace portlex {

class TSysVarObj;

// clang-format off
#define PORTLEX_TLOGINUSER_PROPS(P, A) \
    P(IdPath, WideString) P(EntCode, WideString) P(OrgId, Integer) P(OrgName, WideString) \
    P(ModOfUser, List) P(VaultId, Integer) P(LangId, Integer) P(InitTime, WideString) \
    P(ClientName, WideString) P(MsgServerURL, WideString) P(UseSpace, Currency) \
    P(UseEMailSpace, Currency) P(CurrMrpOrgId, Integer) P(CurrMrpDSId, Integer) \
    P(CalendarUser, WideString) P(UserPass2, WideString) P(LoginInfo, WideString) \
    P(EntId, Integer) P(EntName, WideString) P(Set_of_books_id, Integer) P(Org_id, Integer) \
    P(Organization_id, Integer) P(Business_group_id, Integer) P(Location_id, Integer) \
    P(GroupCode, WideString) P(Company_Name, WideString) P(RunEnvironment, WideString) \
    P(VENDOR_ID, Integer) P(VENDOR_SITE_ID, Integer) P(WH_MAN_ID, Integer) \
    P(Wh_Site_Id, Integer) P(USER_ID, Integer) P(AGENT_ID, Integer) P(Buyer_Id, Integer) \
    P(EMPLOYEE_ID, Integer) P(Customer_id, Integer) P(Customer_code, WideString) \
    P(Customer_Name, WideString) P(Vendor_code, WideString) P(Vendor_Name, WideString) \
    P(SHORT_NAME, WideString) P(WH_MAN_Name, WideString) P(User_Name, WideString) \
    P(Buyer_Code, WideString) P(Buyer_name, WideString) P(EMPLOYEE_CODE, WideString) \
    P(EMPLOYEE_NAME, WideString) P(Dept_Id, Integer) P(Dept_Code, WideString) \
    P(Dept_Name, WideString) A(DeptId, Integer, Dept_Id) A(DeptCode, WideString, Dept_Code) \
    A(DeptName, WideString, Dept_Name) P(Planner_Code, WideString) \
    P(WxVendor_Code, WideString) P(Quality_Employee_Id, Integer) \
    P(Quality_Employee_Code, WideString) P(Quality_Employee_Name, WideString) \
    P(PLANNER_ID, Integer) P(PLANNER_NAME, WideString) P(WhEmployee_Id, Integer) \
    P(WhEmployee_Code, WideString) P(WhEmployee_Name, WideString) P(EntOfSys, List) \
    P(Code, WideString) P(OrgType, Integer) P(Zone_Id, Integer) P(Zone_Code, WideString) \
    P(Zone_Name, WideString) P(AreaId, Integer) P(AreaCode, WideString) \
    P(AreaName, WideString) P(Fix_Org_Id, Integer) P(Fix_Org_Code, WideString) \
    P(Fix_Org_Name, WideString) P(Fix_Org_IdPath, WideString) P(Fix_Org_Class, Integer) \
    P(Cust_Id, Integer) P(Cust_Code, WideString) P(Cust_Name, WideString) \
    P(Cust_Idpath, WideString) P(Svr_Org_Id, Integer) P(Svr_Org_Code, WideString) \
    P(Svr_Org_Name, WideString) P(ModIds, WideString) P(MenuIds, WideString) \
    P(FuncIds, WideString) P(FuncCtrls, WideString) P(DbType, Integer) \
    P(ModTagIds, WideString) P(UpgradeUrl, WideString) P(ProeFlag, Integer) \
    P(IsMainSob, Integer) P(FirstLogin, WideString) P(Css_Svr_Id, Integer) \
    P(Svr_Code, WideString) P(Svr_Name, WideString) P(QrAccessToken, WideString) \
    P(DocOfTemplate, List) P(DocOfCADTemplate, List) P(SysConf, List) P(Memo, List) \
    P(DocOfCheckoutFile, List) P(CurrencyOfSys, List) P(AppOfSys, List) \
    P(GridOpOfUser, List) P(UnitOfSys, List) P(DocOfDll, List) P(ModOfLoginUser, List) \
    P(MenuOfLoginUser, List) P(FuncOfLoginUser, List) P(EntOfLoginUser, List) \
    P(MenuOfSys, List) P(ModOfSys, List) P(WorkSpaceOfSys, List) P(FuncOfSys, List) \
    P(DictOfSys, List) P(DocCacheOfSys, List) P(SysLangOfSys, List) \
    P(FdrOfCompPub, List) P(SysOfSys, List) P(SobOfSys, List) P(UserSobOfSys, List) \
    P(InvOrgSearchOfSys, List) P(ClientCacheOfSys, List) P(ServiceUrlOfSys, List)
// clang-format on

class TLoginUser : public TRNVUser {
    PORTLEX_BIZ_CLASS(TLoginUser, TRNVUser, PORTLEX_TLOGINUSER_PROPS)
  public:
    TLoginUser();
    ~TLoginUser() override;

    // The login request with the client cache, then the process-wide values of the login.
    // Failures are raised as Error; LoggedIn is left to the caller.
    void Login();
    // A new variables object filled from this user (working folders, store key names,
    // connection strings, a deep copy of this user), appended to SysVarList. `sob` is a
    // TRNVSob or TRNVUserSob (its SobId and SobName are used) or none.
    TSysVarObj* SetupWorkingFolders(TBizObject* sob = nullptr);

    // Settings sent by the server (SysConf), looked up by name, letter case ignored.
    QString GetConfString(const QString& name, const QString& defaultValue = QString(),
                          bool byLanguage = false);
    bool GetConfBool(const QString& name);
    qint32 GetConfInt(const QString& name, bool makePositive, qint32 defaultValue);
    void GetConfValue(QStringList& list, const QString& name, QChar separator, bool emptyFirst);

    // Application and file-type questions.
    bool IsNoZipFile(const QString& fileName);
    bool IsTssDrawing(const QString& fileName);
    QString FindAppBySuffix(const QString& fileName, qint32 appId);
    QString GetAppName(qint32 appId);
    // These two answer from GetLoginUser(); 0 before a login.
    qint32 GetSpecialOpen(qint32 appId);
    qint32 GetDrawClass(qint32 appId);
    bool IsProEApp(qint32 appId);
    int GetFileOpenMode(const QString& fileName, bool inSpecialWorkspace);

    QString GetServiceUrl(const QString& serviceText) override;
    QString MakePasswordDigest(const QString& password, const QString& userId);
    void CopyLoginContext(TBizObject& object);

    // The client cache file (client_cache.cpp): CacheFolder and CacheFile for UserId, then
    // reading it into CachedUser (its entries offered to the server) and writing it.
    void SetCachePaths();
    void LoadClientCache(quint8 kind, bool skipCheck);
    void SaveClientCache();

    std::unique_ptr<TBizObject> Clone(bool deep) override;

    // The server's time now: the login's server time plus the steady time since the login.
    DateTimeValue RunningServerTime() const;

    // Not published.
    std::unique_ptr<TLoginUser> CachedUser;  // the cache file's user during a login
    QString CacheFolder;
    QString CacheFile;
    QString CompanyCode;
    bool PasswordExpired = false;
    DateTimeValue LoginTime = 0;  // ServerTime after the login (hides the published text)
    std::chrono::steady_clock::time_point LoginTick;
    qint32 MultiOrgBomMode = 0;
    bool MultiInvOrg = false;
    qint32 CertificateStyleMode = 0;
    QStringList WsRightTypes;

  private:
    void ApplyCachedLists();
    void ReadLoginSettings();
};

// The lists the cache file keeps, in lower case.
const QStringList& CachedListNames();

// True when the file's extension, with or without its dot, is in the comma list of
// extensions that are sent unpacked ("NozipFileExt"), letters compared without case.
bool IsNoZipFileFor(const QString& noZipExtensions, const QString& fileName);

}  // namespace portlex
