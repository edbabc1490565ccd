/*
 * Shows a modal dialog with one file's name, folder, size, modification time, owner and
 * permissions, labelled in Chinese or English according to UseChinese. Returns false without
 * showing anything when the path does not exist.
 */
#include "update/file_properties_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>

#include "update/lang_strings.h"

namespace portlex {
namespace {

// Nine letters, owner then group then others; owner read and write with group and others read
// gives "rw-r--r--".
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
    // The layout and labels are parented to the dialog, so they are freed with it when the
    // function returns.
    auto* form = new QFormLayout(&sheet);
    const QLocale locale;
    const auto addRow = [&](const char16_t* chinese, const char* english, const QString& value) {
        auto* text = new QLabel(value, &sheet);
        // Values can be selected and copied.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(UseChinese ? QString::fromUtf16(chinese) : QString::fromLatin1(english), text);
    };
    addRow(u"名称:", "Name:", info.fileName());
    addRow(u"位置:", "Folder:", info.absolutePath());
    // Size in bytes with the locale's digit grouping.
    addRow(u"大小:", "Size:", locale.toString(info.size()) + QStringLiteral(" B"));
    addRow(u"修改时间:", "Modified:", locale.toString(info.lastModified(), QLocale::LongFormat));
    addRow(u"所有者:", "Owner:", info.owner());
    addRow(u"权限:", "Permissions:", PermissionText(info.permissions()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    form->addRow(buttons);
    // Blocks until OK or close; the result is ignored and true is returned because the dialog was
    // shown.
    sheet.exec();
    return true;
}

}  // namespace portlex
