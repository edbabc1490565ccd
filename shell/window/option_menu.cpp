/*
 * Turns the option menu and the quit question into plain calls: the item texts, a cache clear that
 * runs only after Yes, and a Yes/No quit check.
 */
#include "shell/window/option_menu.h"

#include "foundation/message_box.h"

namespace portlex {

QStringList OptionMenuItemTexts() {
    return {QStringLiteral("开机时自动启动"), QStringLiteral("截图时隐藏当前窗口"),
            QStringLiteral("启动时自动登录"), QStringLiteral("清理缓存")};
}

void ClearCacheCommand(BrowserHost& browsers) {
    if (ShowMessageBox(QStringLiteral("确定要清理缓存吗"), 3, 2, 1) != kResultYes) return;
    browsers.ClearCache();
    ShowMessageBox(QStringLiteral("已通知操作系统清理缓存！"), 1, 1, 1);
}

// Builds the request directly, not through ShowMessageBox, so the caption can be set before the
// box shows; the outcome is read back with the same first number, 3.
bool ConfirmQuit() {
    platform::MessageDialogRequest request =
        MessageBoxRequest(QStringLiteral("确定要退出程序吗?"), 3, 2);
    request.caption = QStringLiteral("提示");
    const platform::MessageDialogOutcome outcome =
        platform::CurrentMessageBoxUi().ShowMessageDialog(request);
    return MessageBoxResultFor(3, outcome) == kResultYes;
}

}  // namespace portlex
