#pragma once

#include <QStringList>

#include "shell/window/browser.h"

// What the main window's menus do, without widgets.
namespace portlex {

// The option menu's items in order; only the last one ("清理缓存") has an action.
QStringList OptionMenuItemTexts();

// "清理缓存": asks first; on Yes has the browsers' cache cleared, without waiting, and says so.
void ClearCacheCommand(BrowserHost& browsers);

// Asks whether to quit, in the application's box with the caption "提示"; true on Yes.
bool ConfirmQuit();

}  // namespace portlex
