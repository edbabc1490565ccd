/*
 * Runs the proxy credentials dialog. It fills the list with the store's user names and checks the
 * password length while the dialog is open. On OK it writes the credentials to the store and hands
 * them to the caller.
 */
#include "shell/package_update/proxy_set_dialog.h"

#include "shell/package_update/proxy_credentials.h"
#include "shell/package_update/proxy_set_form.h"
#include "update/lang_strings.h"

namespace portlex {

ProxySetTexts ProxySetFormTexts() {
    ProxySetTexts texts{LoadLangStr(12), LoadLangStr(13), LoadLangStr(14),
                        LoadLangStr(15), LoadLangStr(17), LoadLangStr(11)};
    // A blank caption from the message table falls back to a fixed name.
    if (texts.caption.trimmed().isEmpty()) texts.caption = QStringLiteral("Tavrel");
    return texts;
}

QString ProxyPasswordTooLongText() {
    return UseChinese ? QStringLiteral("代理密码太长：最多 15 个字节（一个汉字占 2 个字节）。")
                      : QStringLiteral(
                            "The proxy password is too long: at most 15 bytes "
                            "(a Chinese character takes 2).");
}

bool ShowProxySetDialog(QString& user, QString& password, const ProxySetUiFactory& factory) {
    const std::unique_ptr<ProxySetUi> ui = factory ? factory() : MakeProxySetForm();
    ui->SetTexts(ProxySetFormTexts());

    QString markedUser;
    int index = 0;
    for (QString item : SplitProxyUserList(ReadProxyUserList())) {
        const bool marked = item.startsWith(u'~');
        if (marked) item.remove(0, 1);
        // The index counts only the items that were added, so it stays equal to the list position
        // even when an item such as a lone "~" is dropped.
        if (item.isEmpty()) continue;
        ui->AddUser(item);
        if (marked) {
            markedUser = item;
            ui->SelectUser(index);
        }
        ++index;
    }
    // Only a difference in letter case is taken from the caller's user; a different name does not
    // replace the selection.
    if (!user.isEmpty() && user.compare(ui->UserText(), Qt::CaseInsensitive) == 0) {
        ui->SetUserText(user);
    }
    if (!ui->UserText().isEmpty()) ui->FocusPassword();

    const bool ok = ui->RunModal([](const QString&, const QString& typed) {
        return ProxyPasswordFits(typed) ? QString() : ProxyPasswordTooLongText();
    });
    if (!ok) return false;

    user = ui->UserText();
    password = ui->PasswordText();
    QString list;
    // The list is rewritten only when the chosen user differs from the marked one. An empty list
    // leaves the stored names alone, while the password is always stored.
    if (!user.isEmpty() && user != markedUser) list = BuildProxyUserList(user, ui->Users());
    StoreProxyCredentials(list, password);
    return true;
}

}  // namespace portlex
