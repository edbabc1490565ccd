#pragma once

#include <QString>

// Texts of the transfer component, by string id, in the language `LanguageId` picks
// (1: Chinese, otherwise English).
namespace portlex {

enum TransferTextId : int {
    kTextCancelCaption = 136,
    kTextCompressFailed = 31100,
    kTextDecompressFailed = 31103,
    kTextNetworkFailed = 31104,
    kTextEmptyAnswer = 31105,
    kTextNoStartMarker = 31106,
    kTextStreamFailed = 31108,
    kTextCancelled = 31109,
    kTextFormCaption = 31110,
    kTextSending = 31111,
    kTextWaitingForServer = 31112,
    kTextReceiving = 31113,
    kTextByteUnit = 31114,
    kTextProxyAuthRequired = 31130,
};

// Empty for an id without a text.
QString TransferText(int id);

// The pairs that name a connection failure.
QString ConnectionTimedOutText();  // T1
QString ServerUnreachableText();   // T2
QString SystemBusyText();          // T3
// A transfer started while another one runs on the same component.
QString TransferBusyText();

}  // namespace portlex
