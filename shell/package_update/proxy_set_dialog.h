#pragma once

#include <QString>

#include "shell/package_update/proxy_set_ui.h"

namespace portlex {

// Asks for proxy credentials. The user names of the store fill the combo box, the marked
// (current) one selected; `user`, when not empty and equal to that selection but for
// letter case, is shown as given. On OK the store takes the list with the chosen user
// marked (when it changed) and the password enciphered, and `user` and `password` are
// handed out; a password the cipher cannot take is refused inside the dialog. False on
// Cancel, with nothing stored. `ui` defaults to the Qt dialog (MakeProxySetForm).
bool ShowProxySetDialog(QString& user, QString& password, const ProxySetUiFactory& ui = {});

// The texts of the message table in the language UseChinese selects.
ProxySetTexts ProxySetFormTexts();

// The refusal shown for a password the cipher cannot take.
QString ProxyPasswordTooLongText();

}  // namespace portlex
