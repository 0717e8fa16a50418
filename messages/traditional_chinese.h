/*
 * Gives TableOf() its table for Language::kTraditionalChinese, checked when the program is
 * compiled like the other tables. TableProblem() must find nothing wrong against kEnglishMessages,
 * so each key stands at its own index with a non-empty text whose {n} arguments are the English
 * text's. MessageTextOf() returns an entry's text as it stands, and SayIn() replaces each {n} with
 * argument n.
 */
#ifndef ORLECTA_MESSAGES_TRADITIONAL_CHINESE_H_
#define ORLECTA_MESSAGES_TRADITIONAL_CHINESE_H_

// The program's messages in Chinese, in traditional characters: for a
// Chinese locale of Hong Kong (zh_HK), Taiwan (zh_TW) or Macau (zh_MO).
// Every character is one code page 936 has, as the program's texts are
// written in it.

#include "messages/message_table.h"

namespace orlecta {

// Keys follow the order of kEnglishMessages, as TableProblem() requires. The texts differ from
// kSimplifiedChineseMessages in wording and characters, and in the 「」 quotes around a name.
// Example: SayIn(Language::kTraditionalChinese, Message::kLookupFailedHttpStatus, {"503"}) gives
// "查詢失敗：伺服器傳回 HTTP 503". EveryTextIsInCodePage936 converts each text to code page 936 and back and
// requires the same UTF-8, so a character outside that code page still compiles but fails that
// test. SayIn() takes any '{', one character, '}' for an argument, so a text may hold no other
// brace.
inline constexpr MessageText kTraditionalChineseMessages[] = {
    {Message::kUsage,
     "用法：orlecta [選項] [IMEI...]\n"
     "      orlecta serve [--port N] [-j N] [--ledger 檔案 | --no-ledger] [--open]\n"
     "                    [--wait-for-store 秒數] [--proxy URL]\n"
     "\n"
     "查詢手機的型號和啟用日期。給出 IMEI 時逐個查詢後結束；否則從標準輸入每行讀一個 IMEI。\n"
     "\n"
     "  -j, --jobs N        同時進行的查詢數，1 到 16（預設 4）\n"
     "      --format 格式   輸出格式 text、csv、json 或 xlsx（預設 text；xlsx 為\n"
     "                      Excel 活頁簿，須重新導向到檔案或管道，不能寫到終端機）\n"
     "  -q, --quiet         不在標準錯誤上顯示進度\n"
     "      --wait-for-store 秒數\n"
     "                      商店無法連接時最多等待的秒數，之後尚未查詢的行算作\n"
     "                      失敗（預設 120，0 為不等待）\n"
     "      --ledger 檔案   把查詢記在 SQLite 帳本檔案中；帳本裡已有答案的 IMEI\n"
     "                      不再詢問商店\n"
     "      --refresh       即使帳本已有答案也詢問商店（需要 --ledger）\n"
     "      --history       按時間順序列出帳本中的記錄（給出 IMEI 時只列這些），\n"
     "                      不詢問商店\n"
     "      --retry-failed  重新詢問帳本中最後一次查詢失敗的 IMEI（需要\n"
     "                      --ledger）；給出 IMEI 時，只詢問其中商店尚未回答的\n"
     "      --proxy URL     經 HTTP 代理連接商店：http://[使用者名稱:密碼@]主機[:連接埠]；\n"
     "                      '' 為直接連接（預設按系統的代理設定）\n"
     "\n"
     "orlecta serve：在本機瀏覽器中使用的查詢網頁（只監聽 127.0.0.1）；打開它\n"
     "  列印的地址，按 Ctrl-C 停止。不帶 --ledger 時，答案保存在使用者資料夾\n"
     "  的帳本 ledger.db 中（Windows 為 %LOCALAPPDATA%\\Orlecta，Linux 為\n"
     "  $XDG_DATA_HOME/orlecta 或 ~/.local/share/orlecta）。\n"
     "      --port N        監聽的連接埠（預設 8936）\n"
     "      --open          在預設瀏覽器中打開網頁\n"
     "      --no-ledger     不保存答案（不用帳本）\n"
     "\n"
     "  -h, --help          顯示本說明\n"
     "      --version       顯示版本\n"
     "\n"
     "語言為中文還是英文，取決於地區設定（LC_ALL、LC_MESSAGES、LANG；Windows 為\n"
     "顯示語言）。\n"
     "\n"
     "結束碼：0 每個查詢都得到了網頁；1 至少一個查詢失敗；2 用法錯誤；\n"
     "  130 被 Ctrl-C 中斷。\n"},
    {Message::kTryHelp, "請用 'orlecta --help' 查看用法。"},
    {Message::kUnknownOption, "未知的選項 {0}"},
    {Message::kServeTakesNoImeis, "orlecta serve 不接受 IMEI，{0} 不行"},
    {Message::kServeComesFirst, "'serve' 必須寫在最前：orlecta serve [選項]"},
    {Message::kServeDoesNotTake, "orlecta serve 不接受 {0}"},
    {Message::kTakesNoValue, "{0} 不帶值"},
    {Message::kNeedsValue, "{0} 需要一個值"},
    {Message::kValueLooksLikeOption,
     "{0} 需要一個值，'{1}' 不行：以 -- 開頭的值要寫成 {0}={1}"},
    {Message::kTakesNumber, "{0} 需要 {1} 到 {2} 之間的數，{3} 不行"},
    {Message::kTakesSeconds, "{0} 需要 {1} 到 {2} 之間的秒數，{3} 不行"},
    {Message::kTakesPort, "{0} 需要 {1} 到 {2} 之間的連接埠號碼，{3} 不行"},
    {Message::kTakesFormat, "--format 只接受 text、csv、json 或 xlsx，{0} 不行"},
    {Message::kTakesFileName, "{0} 需要一個檔案名稱，'' 不行"},
    {Message::kTakesProxy,
     "{0} 需要 HTTP 代理的地址 http://[使用者名稱:密碼@]主機[:連接埠]，或 '' 表示不用"
     "代理；所給的值不是這樣的地址"},
    {Message::kNeedsLedger, "{0} 需要 --ledger 檔案"},
    {Message::kExcludeEachOther, "{0} 和 {1} 不能同時使用"},
    {Message::kGoesWithServe, "{0} 只能與 orlecta serve 一起使用"},
    {Message::kWorkbookNotToTerminal,
     "--format xlsx 不能寫到終端機：請把標準輸出重新導向到檔案（> answers.xlsx）"
     "或管道"},

    {Message::kLookupFailedNoReply, "查詢失敗：無法連接到伺服器"},
    {Message::kLookupFailedNoProxy, "查詢失敗：無法連接到代理伺服器"},
    {Message::kLookupFailedProxyAuth,
     "查詢失敗：代理伺服器要求正確的使用者名稱和密碼"},
    {Message::kLookupFailedHttpStatus, "查詢失敗：伺服器傳回 HTTP {0}"},
    {Message::kNoRecord, "無記錄"},

    {Message::kProgressDone, "已完成 {0}"},
    {Message::kProgressDoneOf, "已完成 {0}/{1}"},
    {Message::kProgressFailed, "失敗 {0}"},
    {Message::kProgressFromLedger, "來自帳本 {0}"},
    {Message::kProgressRate, "每秒 {0}"},
    {Message::kProgressLeft, "剩餘 {0}"},
    {Message::kProgressSeparator, "，"},
    {Message::kOutageSeparator, "；"},
    {Message::kOutageNextTry, "商店已無法連接 {0}，{1} 秒後再試"},
    {Message::kOutageTryingAgain, "商店已無法連接 {0}，正在再試"},
    {Message::kGaveUpOnOne,
     "商店無法連接達 {0}；放棄了 {1} 行，未向商店詢問"},
    {Message::kGaveUpOnMany,
     "商店無法連接達 {0}；放棄了 {1} 行，未向商店詢問"},
    {Message::kAnswersFromLedger, "{1} 個答案中有 {0} 個來自帳本"},
    {Message::kNothingToRetry, "沒有需要重新詢問的：帳本中沒有最後一次失敗的查詢"},

    {Message::kWorkbookNoTempFile,
     "無法在 {0} 中建立暫存檔：{1}"},
    {Message::kWorkbookNoTempFolder,
     "無法建立暫存檔：Windows 沒有指定存放暫存檔的資料夾"},
    {Message::kWorkbookTempFolderNameLossy,
     "無法建立暫存檔：暫存資料夾（%TEMP%）的名稱含有系統字碼頁沒有的字元，"
     "且沒有短名稱"},
    {Message::kWorkbookTempNotWritten,
     "無法寫出活頁簿：{0} 中的暫存檔無法寫入"},
    {Message::kWorkbookTempNotWrittenWhy,
     "無法寫出活頁簿：{0} 中的暫存檔無法寫入：{1}"},
    {Message::kWorkbookOutOfMemory,
     "無法寫出活頁簿：記憶體不足"},
    {Message::kWorkbookNoSheet,
     "無法寫出活頁簿：無法建立名為「{0}」的工作表"},
    {Message::kWorkbookLibraryFailed,
     "無法寫出活頁簿：{0}"},
    {Message::kWorkbookNotWritten,
     "無法在 {0} 中寫出活頁簿：{1}"},
    {Message::kWorkbookNotReadBack,
     "無法從 {0} 讀回活頁簿"},
    {Message::kWorkbookNotWrittenOut,
     "無法輸出活頁簿：{0}"},

    {Message::kLedgerCannotOpen, "無法打開帳本「{0}」：{1}"},
    {Message::kLedgerCannotRecord, "無法寫入帳本「{0}」：{1}"},
    {Message::kLedgerCannotRead, "無法讀取帳本「{0}」：{1}"},
    {Message::kLedgerNoFileName, "沒有檔案名稱"},
    {Message::kNoSuchFolder, "資料夾不存在"},
    {Message::kPermissionDenied, "沒有權限"},
    {Message::kLedgerReadOnlyFileSystem, "檔案系統是唯讀的"},
    {Message::kLedgerInUse, "正被另一個程式使用"},
    {Message::kLedgerInvalidFileName, "不是有效的檔案名稱"},
    {Message::kLedgerIsFolder, "這是一個資料夾"},
    {Message::kLedgerNotRegularFile, "不是一般檔案"},
    {Message::kLedgerLinkToNothing, "指向不存在的檔案的符號連結"},
    {Message::kLedgerEmptyFileOfAnotherUser,
     "另一個使用者的空檔案，無法設為只有其擁有者可讀"},
    {Message::kLedgerCannotMakePrivate, "無法設為只有其擁有者可讀：{0}"},
    {Message::kLedgerSystemError, "系統錯誤：{0}"},
    {Message::kWindowsError, "Windows 錯誤 {0}"},
    {Message::kLedgerNotSqlite, "不是 SQLite 資料庫"},
    {Message::kLedgerOtherProgram, "另一個程式的 SQLite 資料庫，不是帳本"},
    {Message::kLedgerNewerVersion,
     "較新版本的程式所建的帳本（帳本版本 {0}，本程式只認識版本 {1}）"},
    {Message::kLedgerOldVersion, "已損壞的帳本（版本 {0}）"},
    {Message::kLedgerDamaged, "已損壞的帳本：{0}"},
    {Message::kLedgerNotUtf8, "帳本的文字編碼是 {0}，不是 UTF-8"},
    {Message::kLedgerObjectMissing, "帳本的表被改動過：缺少 {0} {1}"},
    {Message::kLedgerObjectOfOtherKind,
     "帳本的表被改動過：{0} 是 {1}，不是 {2}"},
    {Message::kLedgerObjectChanged,
     "帳本的表被改動過：{0} {1} 與本程式所建的不同"},
    {Message::kLedgerObjectForeign, "帳本的表被改動過：{0} {1} 不屬於帳本"},
    {Message::kLedgerNoWriteAheadLog, "無法啟用預寫日誌（日誌模式 {0}）"},
    {Message::kDiskFull, "磁碟已滿"},
    {Message::kLedgerBusy, "另一個程式佔用帳本超過 10 秒"},
    {Message::kLedgerOutOfMemory, "記憶體不足"},
    {Message::kLedgerSqliteSays, "SQLite 錯誤：{0}"},
    {Message::kLedgerBadTime, "時間「{0}」不是 YYYY-MM-DDTHH:MM:SSZ 的格式"},

    {Message::kServeNotice, "關閉此視窗（或按 Ctrl-C）即停止網頁。"},
    {Message::kServePortInUse,
     "無法在 127.0.0.1:{0} 上監聽：連接埠已被佔用（或不允許使用）；請用 --port "
     "另選一個"},
    {Message::kServeNoRandomness, "無法產生存取權杖：系統沒有提供隨機數"},
    {Message::kServeCannotOpenBrowser,
     "無法在瀏覽器中打開網頁（{0}）；請在瀏覽器中打開上面的地址"},
    {Message::kServeTokenNotKept, "無法在「{0}」中保存網頁地址供下次啟動使用：{1}"},
    {Message::kServeTokenKeepsChanging,
     "無法在「{0}」中保存網頁地址供下次啟動使用：該檔案一直在變"},
    {Message::kServeNoDataFolderPosix,
     "沒有保存答案的資料夾：XDG_DATA_HOME 和 HOME 都沒有設定（請給出 --ledger "
     "檔案，或用 --no-ledger）"},
    {Message::kServeNoDataFolderWindows,
     "沒有保存答案的資料夾：LOCALAPPDATA 沒有設定（請給出 --ledger 檔案，或用 "
     "--no-ledger）"},
    {Message::kServeDataFolderNameLossy,
     "沒有保存答案的資料夾：LOCALAPPDATA 資料夾的名稱含有系統字碼頁沒有的字元"
     "（請給出 --ledger 檔案，或用 --no-ledger）"},
};

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_TRADITIONAL_CHINESE_H_
