/*
 * Gives TableOf() in messages.cpp its table for Language::kSimplifiedChinese. MessageTextOf()
 * reads the entry at the key's own index, and SayIn() copies that text with each {n} replaced by
 * argument n. The static_assert in messages.cpp runs TableProblem() on this array against
 * kEnglishMessages. The build therefore stops on a missing, doubled or misplaced key, an empty
 * text, a brace that is no argument, or arguments other than the English text's.
 */
#ifndef ORLECTA_MESSAGES_SIMPLIFIED_CHINESE_H_
#define ORLECTA_MESSAGES_SIMPLIFIED_CHINESE_H_

// The program's messages in Chinese, in simplified characters: for a
// Chinese locale of the mainland (zh_CN), Singapore, or without a
// territory.

#include "messages/message_table.h"

namespace orlecta {

// Entries stand in the order of the Message keys, one per key, since MessageTextOf() indexes by
// the key's number; a new key needs an entry at the same place here. A text may use its arguments
// in any order and more than once. kAnswersFromLedger with {3, 5} says "5 个答案中有 3 个来自账本", and
// kValueLooksLikeOption puts {0} and {1} in twice each. SayIn() reads one digit between braces, so
// only {0} to {9} can be named. kGaveUpOnOne and kGaveUpOnMany share one text here, yet each key
// keeps its own entry.
inline constexpr MessageText kSimplifiedChineseMessages[] = {
    {Message::kUsage,
     "用法：orlecta [选项] [IMEI...]\n"
     "      orlecta serve [--port N] [-j N] [--ledger 文件 | --no-ledger] [--open]\n"
     "                    [--wait-for-store 秒数] [--proxy URL]\n"
     "\n"
     "查询手机的型号和激活日期。给出 IMEI 时逐个查询后退出；否则从标准输入每行读一个 IMEI。\n"
     "\n"
     "  -j, --jobs N        同时进行的查询数，1 到 16（默认 4）\n"
     "      --format 格式   输出格式 text、csv、json 或 xlsx（默认 text；xlsx 为\n"
     "                      Excel 工作簿，须重定向到文件或管道，不能写到终端）\n"
     "  -q, --quiet         不在标准错误上显示进度\n"
     "      --wait-for-store 秒数\n"
     "                      商店无法连接时最多等待的秒数，之后尚未查询的行算作\n"
     "                      失败（默认 120，0 为不等待）\n"
     "      --ledger 文件   把查询记在 SQLite 账本文件中；账本里已有答案的 IMEI\n"
     "                      不再询问商店\n"
     "      --refresh       即使账本已有答案也询问商店（需要 --ledger）\n"
     "      --history       按时间顺序列出账本中的记录（给出 IMEI 时只列这些），\n"
     "                      不询问商店\n"
     "      --retry-failed  重新询问账本中最后一次查询失败的 IMEI（需要\n"
     "                      --ledger）；给出 IMEI 时，只询问其中商店尚未回答的\n"
     "      --proxy URL     经 HTTP 代理连接商店：http://[用户名:密码@]主机[:端口]；\n"
     "                      '' 为直接连接（默认按系统的代理设置）\n"
     "\n"
     "orlecta serve：在本机浏览器中使用的查询页面（只监听 127.0.0.1）；打开它\n"
     "  打印的地址，按 Ctrl-C 停止。不带 --ledger 时，答案保存在用户数据文件夹\n"
     "  的账本 ledger.db 中（Windows 为 %LOCALAPPDATA%\\Orlecta，Linux 为\n"
     "  $XDG_DATA_HOME/orlecta 或 ~/.local/share/orlecta）。\n"
     "      --port N        监听的端口（默认 8936）\n"
     "      --open          在默认浏览器中打开网页\n"
     "      --no-ledger     不保存答案（不用账本）\n"
     "\n"
     "  -h, --help          显示本说明\n"
     "      --version       显示版本\n"
     "\n"
     "语言为中文还是英文，取决于区域设置（LC_ALL、LC_MESSAGES、LANG；Windows 为\n"
     "显示语言）。\n"
     "\n"
     "退出码：0 每个查询都得到了页面；1 至少一个查询失败；2 用法错误；\n"
     "  130 被 Ctrl-C 中断。\n"},
    {Message::kTryHelp, "请用 'orlecta --help' 查看用法。"},
    {Message::kUnknownOption, "未知的选项 {0}"},
    {Message::kServeTakesNoImeis, "orlecta serve 不接受 IMEI，{0} 不行"},
    {Message::kServeComesFirst, "'serve' 必须写在最前：orlecta serve [选项]"},
    {Message::kServeDoesNotTake, "orlecta serve 不接受 {0}"},
    {Message::kTakesNoValue, "{0} 不带值"},
    {Message::kNeedsValue, "{0} 需要一个值"},
    {Message::kValueLooksLikeOption,
     "{0} 需要一个值，'{1}' 不行：以 -- 开头的值要写成 {0}={1}"},
    {Message::kTakesNumber, "{0} 需要 {1} 到 {2} 之间的数，{3} 不行"},
    {Message::kTakesSeconds, "{0} 需要 {1} 到 {2} 之间的秒数，{3} 不行"},
    {Message::kTakesPort, "{0} 需要 {1} 到 {2} 之间的端口号，{3} 不行"},
    {Message::kTakesFormat, "--format 只接受 text、csv、json 或 xlsx，{0} 不行"},
    {Message::kTakesFileName, "{0} 需要一个文件名，'' 不行"},
    {Message::kTakesProxy,
     "{0} 需要 HTTP 代理的地址 http://[用户名:密码@]主机[:端口]，或 '' 表示不用代理；"
     "所给的值不是这样的地址"},
    {Message::kNeedsLedger, "{0} 需要 --ledger 文件"},
    {Message::kExcludeEachOther, "{0} 和 {1} 不能同时使用"},
    {Message::kGoesWithServe, "{0} 只能与 orlecta serve 一起使用"},
    {Message::kWorkbookNotToTerminal,
     "--format xlsx 不能写到终端：请把标准输出重定向到文件（> answers.xlsx）或管道"},

    {Message::kLookupFailedNoReply, "查询失败：无法连接到服务器"},
    {Message::kLookupFailedNoProxy, "查询失败：无法连接到代理服务器"},
    {Message::kLookupFailedProxyAuth,
     "查询失败：代理服务器要求正确的用户名和密码"},
    {Message::kLookupFailedHttpStatus, "查询失败：服务器返回 HTTP {0}"},
    {Message::kNoRecord, "无记录"},

    {Message::kProgressDone, "已完成 {0}"},
    {Message::kProgressDoneOf, "已完成 {0}/{1}"},
    {Message::kProgressFailed, "失败 {0}"},
    {Message::kProgressFromLedger, "来自账本 {0}"},
    {Message::kProgressRate, "每秒 {0}"},
    {Message::kProgressLeft, "剩余 {0}"},
    {Message::kProgressSeparator, "，"},
    {Message::kOutageSeparator, "；"},
    {Message::kOutageNextTry, "商店已无法连接 {0}，{1} 秒后再试"},
    {Message::kOutageTryingAgain, "商店已无法连接 {0}，正在再试"},
    {Message::kGaveUpOnOne,
     "商店无法连接达 {0}；放弃了 {1} 行，未向商店询问"},
    {Message::kGaveUpOnMany,
     "商店无法连接达 {0}；放弃了 {1} 行，未向商店询问"},
    {Message::kAnswersFromLedger, "{1} 个答案中有 {0} 个来自账本"},
    {Message::kNothingToRetry, "没有需要重新询问的：账本中没有最后一次失败的查询"},

    {Message::kWorkbookNoTempFile,
     "无法在 {0} 中建立临时文件：{1}"},
    {Message::kWorkbookNoTempFolder,
     "无法建立临时文件：Windows 没有指定存放临时文件的文件夹"},
    {Message::kWorkbookTempFolderNameLossy,
     "无法建立临时文件：临时文件夹（%TEMP%）的名称含有系统代码页没有的字符，"
     "且没有短名称"},
    {Message::kWorkbookTempNotWritten,
     "无法写出工作簿：{0} 中的临时文件无法写入"},
    {Message::kWorkbookTempNotWrittenWhy,
     "无法写出工作簿：{0} 中的临时文件无法写入：{1}"},
    {Message::kWorkbookOutOfMemory,
     "无法写出工作簿：内存不足"},
    {Message::kWorkbookNoSheet,
     "无法写出工作簿：无法建立名为“{0}”的工作表"},
    {Message::kWorkbookLibraryFailed,
     "无法写出工作簿：{0}"},
    {Message::kWorkbookNotWritten,
     "无法在 {0} 中写出工作簿：{1}"},
    {Message::kWorkbookNotReadBack,
     "无法从 {0} 读回工作簿"},
    {Message::kWorkbookNotWrittenOut,
     "无法输出工作簿：{0}"},

    {Message::kLedgerCannotOpen, "无法打开账本“{0}”：{1}"},
    {Message::kLedgerCannotRecord, "无法写入账本“{0}”：{1}"},
    {Message::kLedgerCannotRead, "无法读取账本“{0}”：{1}"},
    {Message::kLedgerNoFileName, "没有文件名"},
    {Message::kNoSuchFolder, "文件夹不存在"},
    {Message::kPermissionDenied, "没有权限"},
    {Message::kLedgerReadOnlyFileSystem, "文件系统是只读的"},
    {Message::kLedgerInUse, "正被另一个程序使用"},
    {Message::kLedgerInvalidFileName, "不是有效的文件名"},
    {Message::kLedgerIsFolder, "这是一个文件夹"},
    {Message::kLedgerNotRegularFile, "不是普通文件"},
    {Message::kLedgerLinkToNothing, "指向不存在的文件的符号链接"},
    {Message::kLedgerEmptyFileOfAnotherUser,
     "另一个用户的空文件，无法设为只有其所有者可读"},
    {Message::kLedgerCannotMakePrivate, "无法设为只有其所有者可读：{0}"},
    {Message::kLedgerSystemError, "系统错误：{0}"},
    {Message::kWindowsError, "Windows 错误 {0}"},
    {Message::kLedgerNotSqlite, "不是 SQLite 数据库"},
    {Message::kLedgerOtherProgram, "另一个程序的 SQLite 数据库，不是账本"},
    {Message::kLedgerNewerVersion,
     "较新版本的程序所建的账本（账本版本 {0}，本程序只认识版本 {1}）"},
    {Message::kLedgerOldVersion, "已损坏的账本（版本 {0}）"},
    {Message::kLedgerDamaged, "已损坏的账本：{0}"},
    {Message::kLedgerNotUtf8, "账本的文本编码是 {0}，不是 UTF-8"},
    {Message::kLedgerObjectMissing, "账本的表被改动过：缺少 {0} {1}"},
    {Message::kLedgerObjectOfOtherKind,
     "账本的表被改动过：{0} 是 {1}，不是 {2}"},
    {Message::kLedgerObjectChanged,
     "账本的表被改动过：{0} {1} 与本程序所建的不同"},
    {Message::kLedgerObjectForeign, "账本的表被改动过：{0} {1} 不属于账本"},
    {Message::kLedgerNoWriteAheadLog, "无法启用预写日志（日志模式 {0}）"},
    {Message::kDiskFull, "磁盘已满"},
    {Message::kLedgerBusy, "另一个程序占用账本超过 10 秒"},
    {Message::kLedgerOutOfMemory, "内存不足"},
    {Message::kLedgerSqliteSays, "SQLite 错误：{0}"},
    {Message::kLedgerBadTime, "时间“{0}”不是 YYYY-MM-DDTHH:MM:SSZ 的格式"},

    {Message::kServeNotice, "关闭此窗口（或按 Ctrl-C）即停止网页。"},
    {Message::kServePortInUse,
     "无法在 127.0.0.1:{0} 上监听：端口已被占用（或不允许使用）；请用 --port "
     "另选一个"},
    {Message::kServeNoRandomness, "无法生成访问令牌：系统没有提供随机数"},
    {Message::kServeCannotOpenBrowser,
     "无法在浏览器中打开网页（{0}）；请在浏览器中打开上面的地址"},
    {Message::kServeTokenNotKept, "无法在“{0}”中保存网页地址供下次启动使用：{1}"},
    {Message::kServeTokenKeepsChanging,
     "无法在“{0}”中保存网页地址供下次启动使用：该文件一直在变"},
    {Message::kServeNoDataFolderPosix,
     "没有保存答案的文件夹：XDG_DATA_HOME 和 HOME 都没有设置（请给出 --ledger "
     "文件，或用 --no-ledger）"},
    {Message::kServeNoDataFolderWindows,
     "没有保存答案的文件夹：LOCALAPPDATA 没有设置（请给出 --ledger 文件，或用 "
     "--no-ledger）"},
    {Message::kServeDataFolderNameLossy,
     "没有保存答案的文件夹：LOCALAPPDATA 文件夹的名称含有系统代码页没有的字符"
     "（请给出 --ledger 文件，或用 --no-ledger）"},
};

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_SIMPLIFIED_CHINESE_H_
