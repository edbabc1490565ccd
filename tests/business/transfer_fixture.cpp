/*
 * Sets up the shared transfer state a business test needs and puts it back afterwards. The
 * constructor starts the local cloud and points the server globals at it. It then registers a
 * variables object whose registry keys contain that address and makes it the current one. Last, it
 * builds a transfer form and a business object that posts through it; the destructor undoes these
 * steps. Pattern, ServerPath and Params check packages and requests.
 */
#include "tests/business/transfer_fixture.h"

#include "cloud/local_cloud.h"
#include "foundation/data_transfer_form.h"
#include "foundation/sys_vars.h"
#include "tests/common/fake_transfer_wait_ui.h"

namespace portlex::test {

// The header declares dir before cloud, so dir exists when its path is taken here.
TransferFixture::TransferFixture() : cloud(dir.filePath(QStringLiteral("cloud"))) {
    cloud.Start();
    ServerUrl = cloud.BaseUrl();
    FileServerUrl.clear();
    SessionCookie.clear();
    MainWindowHandle = 77;
    TransPackageBytes = 102400;
    MaxTransRetries = 5;
    TransferCancelled = false;
    vars = new TSysVarObj();
    // The key contains ServerUrl, so it has to come after the cloud's address is stored.
    const QString key = QStringLiteral("Software\\Tavrel\\%1\\Vault_1\\ann\\").arg(ServerUrl);
    vars->UpRegisterKey = key + QStringLiteral("UploadFiles");
    vars->DownRegisterKey = key + QStringLiteral("DownloadFiles");
    SysVarList.append(vars);
    CurSysVarIndex = SysVarList.size() - 1;
    DataTransferForm = new TDataTransferForm(&owner, std::make_unique<FakeTransferWaitUi>());
    object = std::make_unique<TBizObject>();
    object->TransferForm = DataTransferForm;
}

TransferFixture::~TransferFixture() {
    // The object goes first because it points at the transfer form, which the owner widget deletes
    // later.
    object.reset();
    DataTransferForm = nullptr;
    // The object is taken out of the list before it is deleted, so the list never holds a freed
    // pointer.
    SysVarList.removeAll(vars);
    CurSysVarIndex = 0;
    delete vars;
    ServerUrl.clear();
    FileServerUrl.clear();
    SessionCookie.clear();
    MainWindowHandle = 0;
    TransPackageBytes = 102400;
    MaxTransRetries = 5;
}

QByteArray TransferFixture::Pattern(qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Unsigned arithmetic wraps modulo 2^32. For example, seed 1 starts at 2654435762 and seed 0
    // starts at 1.
    quint32 state = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QString TransferFixture::ServerPath(const QString& tempName) const {
    return dir.filePath(QStringLiteral("cloud/fileman/") + tempName);
}

QList<QByteArray> TransferFixture::Params(const QByteArray& action, const QByteArray& name) const {
    QList<QByteArray> values;
    for (const cloud::CloudRequest& request : cloud.Requests()) {
        if (!request.path.endsWith("/fileman.jsp") || request.Param("action") != action) continue;
        values << request.Param(name);
    }
    return values;
}

}  // namespace portlex::test
