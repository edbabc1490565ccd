#include "update/file_properties_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>

namespace portlex {
namespace {

QString PermissionText(QFile::Permissions permissions) {
    const std::pair<QFile::Permission, char> bits[] = {
        {QFile::ReadOwner, 'r'}, {QFile::WriteOwner, 'w'}, {QFile::ExeOwner, 'x'},
        {QFile::ReadGroup, 'r'}, {QFile::WriteGroup, 'w'}, {QFile::ExeGroup, 'x'},
        {QFile::ReadOther, 'r'}, {QFile::WriteOther, 'w'}, {QFile::ExeOther, 'x'}};
    QString text;
    for (const auto& [bit, letter] : bits) text += permissions.testFlag(bit) ? QChar(letter) : u'-';
    return text;
}

}  // namespace

bool ShowFileProperties(QWidget* parent, const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    QDialog sheet(parent);
    sheet.setObjectName(QStringLiteral("FileProperties"));
    sheet.setWindowTitle(info.fileName());
    auto* form = new QFormLayout(&sheet);
    const QLocale locale;
    const auto addRow = [&](const char* label, const QString& value) {
        auto* text = new QLabel(value, &sheet);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromUtf8(label), text);
    };
    addRow("名称:", info.fileName());
    addRow("位置:", info.absolutePath());
    addRow("大小:", locale.toString(info.size()) + QStringLiteral(" B"));
    addRow("修改时间:", locale.toString(info.lastModified(), QLocale::LongFormat));
    addRow("所有者:", info.owner());
    addRow("权限:", PermissionText(info.permissions()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    form->addRow(buttons);
    sheet.exec();
    return true;
}

}  // namespace portlex
