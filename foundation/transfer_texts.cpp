/*
 * Holds each transfer text as a Chinese and English pair and picks one by LanguageId at every
 * call, so changing LanguageId changes the texts given after it without any reload.
 */
#include "foundation/transfer_texts.h"

#include "foundation/sys_vars.h"

namespace portlex {
namespace {

QString Pick(const char* chinese, const char* english) {
    // Both literals are decoded as UTF-8; any LanguageId other than 1 gives the English text.
    return LanguageId == 1 ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

}  // namespace

QString TransferText(int id) {
    switch (id) {
        case kTextCancelCaption:
            return Pick("取消(&C)", "&Cancel");
        case kTextCompressFailed:
            return Pick("压缩请求数据失败", "Compressing the request failed");
        case kTextDecompressFailed:
            return Pick("解压服务器应答失败", "Decompressing the answer failed");
        case kTextNetworkFailed:
            return Pick("网络通讯失败", "Network communication failed");
        case kTextEmptyAnswer:
            return Pick("服务器没有返回数据", "The server returned no data");
        case kTextNoStartMarker:
            return Pick("服务器应答缺少起始标记", "The server's answer lacks the start marker ");
        case kTextStreamFailed:
            return Pick("数据流读写失败", "Reading or writing the data stream failed");
        case kTextCancelled:
            return Pick("操作已被用户取消", "Cancelled by the user");
        case kTextFormCaption:
            return Pick("正在与服务器通讯", "Talking to the server");
        case kTextSending:
            return Pick("正在发送：", "Sending: ");
        case kTextWaitingForServer:
            return Pick("正在等待服务器响应...", "Waiting for the server...");
        case kTextReceiving:
            return Pick("正在接收：", "Receiving: ");
        case kTextByteUnit:
            return Pick("字节", "bytes");
        case kTextProxyAuthRequired:
            return Pick("代理服务器要求身份验证", "The proxy server requires authentication");
        // Ids without a case, including numbers outside the enumeration, give an empty text.
        default:
            return {};
    }
}

// ComposeTransferFailure picks among the three connection texts by the failure message; none of
// them has a TransferTextId.
QString ConnectionTimedOutText() { return Pick("连接超时", "Connection timed out"); }

QString ServerUnreachableText() {
    return Pick("服务器无法连接，请稍后重试...",
                "Webserver can not be connected,please retry later...");
}

QString SystemBusyText() { return Pick("系统忙，请稍等...", "System busy,please wait..."); }

QString TransferBusyText() {
    return Pick("另一个请求正在进行，请稍后再试", "Another request is in progress");
}

}  // namespace portlex
