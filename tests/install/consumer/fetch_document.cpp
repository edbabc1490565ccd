// Logs in to a cloud through the business-object framework and downloads one document into
// a folder, as a business application does.
//
//   fetch_document SERVER_URL USER PASSWORD DOC_ID DOC_NAME FOLDER
#include <QApplication>
#include <QWidget>

#include <cstdio>

#include "business/catalogue/business_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 7) {
        std::fprintf(stderr,
                     "usage: fetch_document SERVER_URL USER PASSWORD DOC_ID DOC_NAME FOLDER\n");
        return 2;
    }
    using namespace portlex;
    RegisterBusinessClasses();
    ServerUrl = args[1];
    QWidget window;
    DataTransferForm = new TDataTransferForm(&window);
    try {
        TLoginUser user;
        user.UserId = args[2];
        user.UserPass = args[3];
        user.Login();
        CurSysVarIndex = int(SysVarList.indexOf(user.SetupWorkingFolders()));

        TRNVDoc doc;
        user.CopyLoginContext(doc);
        doc.DocId = args[4].toInt();
        doc.Rev = 1;
        doc.DocName = args[5];
        DownloadOptions options;
        options.queryFileInfo = true;
        doc.DownloadTo(args[6], args[6], options);
    } catch (const Error& failure) {
        std::fprintf(stderr, "fetch_document: %s\n", qPrintable(failure.text()));
        return 1;
    }
    return 0;
}
