#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "business/biz_object.h"
#include "cloud/local_cloud.h"
#include "foundation/sys_var_obj.h"
#include "tests/common/recording_notification_hub.h"

namespace portlex::test {

// A logged-in vault against the local cloud: a variables object with its registry keys, a
// business object posting through a transfer component, and a recorder of message 1125.
class TransferFixture {
  public:
    TransferFixture();
    ~TransferFixture();

    // Bytes that differ from position to position, so a package out of place shows.
    static QByteArray Pattern(qint64 size, quint32 seed = 1);
    QString LocalPath(const QString& name) const { return dir.filePath(name); }
    QString ServerPath(const QString& tempName) const;
    // The query parameter of each request to the file service with that action.
    QList<QByteArray> Params(const QByteArray& action, const QByteArray& name) const;

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    QWidget owner;
    RecordingNotificationHub hub;
    TSysVarObj* vars = nullptr;
    std::unique_ptr<TBizObject> object;
};

}  // namespace portlex::test
