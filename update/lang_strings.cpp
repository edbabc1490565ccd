/*
 * Holds the bilingual message table and a small printf-like formatter for its texts. LoadResString
 * splits an id into a text number and a language slot, LoadLangStr picks the slot from the
 * process-wide UseChinese flag, and LangText fills the chosen format through FormatText. The table
 * is searched linearly on each lookup and nothing is cached.
 */
#include "update/lang_strings.h"

#include <QLocale>

#include <iterator>

namespace portlex {

// Starts as Chinese until a caller changes it; every LoadLangStr call reads it afresh.
bool UseChinese = true;

namespace {

// `n` is the text number; both texts are UTF-16 literals with static storage, so pointers into the
// table stay valid.
struct LangEntry {
    int n;
    const char16_t* chinese;
    const char16_t* english;
};

// Text n: Chinese at id n*10+1, English at id n*10+2. There is no text 9; the ids of 18 to 20
// belong to the ZIP component.
constexpr LangEntry kLangTable[] = {
    {3, u"更新%s", u"upgrade%s"},
    {4, u"%d秒", u"%ds"},
    {5, u"%d分钟", u"%dmin"},
    {6, u"%d分%d秒", u"%d min %ds"},
    {7, u"传输速度: %.2nKB/秒", u"Rate: %.2nKB/s"},
    {8, u"剩余时间: %s ", u"Rest time: %s "},
    {10, u"正在更新, 请稍等...", u"Upgrading,please wait..."},
    {11, u"取消(&C)", u"&Cancel"},
    {12, u"代理设置", u"Proxy Config"},
    {13, u"请输入代理用户名及密码。", u"Please Enter Proxy UserName And Password"},
    {14, u"代理用户名(&U)：", u"&User Name:"},
    {15, u"代理密码(&P)：", u"Proxy Pass(&P)"},
    {16, u"无效的代理设置", u"invalidate proxy config"},
    {17, u"确定(&O)", u"&OK"},
    {21, u"优先级", u"Prior"},
    {22, u"刷新", u"Refresh"},
    {23, u"文件属性", u"property"},
    {24,
     u"   "
     u"在继续升级之前需要退出以下应用程序，如果确认已经关闭以下程序按'确定'键继续升级，按'取消'"
     u"键取消本次升级，您也可以用'结束进程'来关闭指定的程序",
     u"  To upgrade continuously, you must close the applications below by hand or Choose "
     u"'Terminate Process'. Choose 'OK' to continue, or 'Cancel' to break the upgrade. "},
    {25, u"结束进程'%s'，是否确定？", u"Terminate Process '%s', Confirm?"},
    {26, u"高", u"High"},
    {27, u"低", u"Idle"},
    {28, u"标准", u"Normal"},
    {29, u"实时", u"RealTime"},
    {30, u"暂缺", u"No present"},
    {31, u"文件'%s'不存在，请先下载并安装升级程序！",
     u"file '%s' not exists, please download and setup upgrade program!"},
    {32, u"升级失败！", u"Upgrade fail!"},
    {33, u"'%s'文件正被以下应用程序使用", u"file '%s' is in use "},
    {34, u"进程名称", u"Process Name"},
    {35, u"结束进程", u"Terminate Process"},
    {36, u"自动更新", u"auto upgrade"},
    {37, u"无效的升级信息！", u"Invalidate upgrade infomation!"},
    {38, u"无法创建目录'%s'!", u"Cant't create folder '%s'"},
    {39, u"无效的运行参数！", u"invalidate params"},
    {40, u"非法的校验码！", u"invalidate checkcode!"},
    {41, u"无法连接服务器'%s'!", u"Cann't link url '%s'!"},
    {42, u"代理用户名或口令出错!", u"proxy user name or password error!"},
    {43, u"等待", u"wait"},
    {44, u"更新", u"upgrade"},
    {45, u"解压", u"unzip"},
    {46, u"结束", u"end"},
    {47, u"详情", u"Details"},
    {48, u"正在解压文件(%d/%d)", u"Unzip files(%d/%d)"},
    {49, u"下载文件'%s'与服务器版本校验码不一致. 服务器:%s 本地文件:%d",
     u"download file '%s' crc not same to server, server: %s LocalFile: %d"},
    {50, u"下载文件'%s'与服务器文件大小不一致. 服务器:%s 本地文件:%d",
     u"download file '%s' size not same to server, server:%s LocalFile: %d"},
    {51, u"下载文件'%s'失败,错误信息: %s", u"download file '%s' fail, error message: %s"},
    {52, u"'%s'文件未解压", u"file '%s' no unzip"},
    {53, u"'%s'文件解压后校验码不一致!", u"file '%s' crc not same to server!"},
    {54, u"更新文件(%.1nKB/%.1nKB)", u"Upgrading(%.1nKB/%.1nKB)"},
    {55, u"更新结束", u"End Upgrade"},
    {56, u"文件", u"file name"},
    {57, u"状态", u"stat"},
    {58, u"进度", u"pos"},
    {59, u"正在解压文件...", u"Unzip files..."},
    {60, u"用户手工取消!", u"cancel by hand!"},
    {61, u"解压文件'%s'", u"Unzip file '%s'"},
    {71, u"您的系统不支持XML,请先安装MSXML补丁!",
     u"Your System no Support XML, Please Install MSXML Package!"},
    {81, u"发现升级文件，是否立即更新?", u"Find new file, upgrade now?"},
    {91, u"用户已取消!", u"user cancel!"},
};

// Served under kForceDirErrorId rather than through the table's number-and-slot scheme.
constexpr char16_t kForceDirError[] = u"无法创建目录\"%s\"！";

// Linear search: the first entry with the number wins, and a missing number gives null.
const LangEntry* FindEntry(int n) {
    for (const LangEntry& entry : kLangTable) {
        if (entry.n == n) return &entry;
    }
    return nullptr;
}

}  // namespace

QString LoadResString(int id) {
    // Checked first because 800 ends in 0, a slot the scheme below rejects.
    if (id == kForceDirErrorId) return QString::fromUtf16(kForceDirError);
    // Negative ids give empty before the remainder is taken, since C++ gives negative remainders
    // for them.
    if (id < 0) return {};
    // Example: id 442 gives slot 2 and text 44, so the English text of entry 44.
    const int slot = id % 10;
    const LangEntry* entry = (slot == 1 || slot == 2) ? FindEntry(id / 10) : nullptr;
    if (entry == nullptr) return {};
    return QString::fromUtf16(slot == 1 ? entry->chinese : entry->english);
}

// Example: text 32 with UseChinese false loads id 322.
QString LoadLangStr(int n) { return LoadResString(n * 10 + (UseChinese ? 1 : 2)); }

QString FormatText(const QString& format, const QList<QVariant>& args) {
    // A fixed English (US) locale, so "%n" groups thousands with commas and uses a dot for
    // decimals whatever the system locale.
    static const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    QString out;
    out.reserve(format.size() + 16);
    // Index of the next argument; each recognised placeholder consumes one, in order.
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A lone "%" at the very end is copied as it is.
        if (c != u'%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        // "%%" emits one percent sign and consumes no argument.
        if (format[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        int precision = -1;
        // Digits after the dot accumulate, so "%.12n" gives 12 and "%.n" gives 0.
        if (format[j] == u'.') {
            precision = 0;
            for (++j; j < format.size() && format[j].isDigit(); ++j)
                precision = precision * 10 + format[j].digitValue();
        }
        // A placeholder cut off by the end of the format is copied through unchanged from its "%"
        // on.
        if (j == format.size()) {
            out += format.mid(i);
            break;
        }
        const QChar type = format[j].toLower();
        // The type letter is matched case-insensitively, so "%S" works like "%s"; any other letter
        // is copied verbatim with no argument consumed.
        if (type != u's' && type != u'd' && type != u'n') {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        i = j;
        // With no argument left the placeholder produces nothing.
        if (next >= args.size()) continue;
        const QVariant& arg = args[next++];
        if (type == u's') {
            out += arg.toString();
        } else if (type == u'd') {
            // "%d" ignores any precision and prints the value as a 64-bit integer.
            out += QString::number(arg.toLongLong());
        } else {
            // Example: "%.1n" with 12345.67 gives "12,345.7"; without a precision two decimals are
            // used.
            out += grouped.toString(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
        }
    }
    return out;
}

// Example: text 48 in English with arguments 3 and 10 gives "Unzip files(3/10)".
QString LangText(int n, const QList<QVariant>& args) { return FormatText(LoadLangStr(n), args); }

}  // namespace portlex
