// Uploads one file through the business framework and prints the server's name for it.
// Arguments: server URL, local file, package size, registry key of the upload records.
#include <QCoreApplication>

#include <cstdio>

#include "business/biz_object.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) return 2;
    using namespace portlex;
    ServerUrl = args[1];
    TransPackageBytes = args[3].toInt();
    auto* vars = new TSysVarObj();
    vars->UpRegisterKey = args[4];
    SysVarList.append(vars);
    TDataTransferForm form(nullptr);
    TBizObject object;
    object.TransferForm = &form;
    QString file = args[2];
    qint32 location = 0;
    try {
        object.UploadFile(1, 2, location, file, false, 2, 0);
    } catch (const Error& failure) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.text()));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}
