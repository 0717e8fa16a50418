#include "app/query_loop.h"

#include <optional>

#include "app/console.h"
#include "app/read_input.h"
#include "app/screen_text.h"
#include "lookup/activation_lookup.h"
#include "text/text.h"

namespace orlecta {
namespace {

// The program's own texts, in code page 936.

// "欢迎使用Orlecta\r\n"
constexpr char kWelcome[] = "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3Orlecta\r\n";
// "Vestrano 请输入你的IMEI码:"
constexpr char kPrompt[] =
    "Vestrano \xC7\xEB\xCA\xE4\xC8\xEB\xC4\xE3\xB5\xC4IMEI\xC2\xEB:";
// "查询中...\r\n"
constexpr char kQuerying[] = "\xB2\xE9\xD1\xAF\xD6\xD0...\r\n";
// "查询失败：无法连接到服务器\r\n"
constexpr char kNoReply[] =
    "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC\xA3\xBA\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3"
    "\xB5\xBD\xB7\xFE\xCE\xF1\xC6\xF7\r\n";

constexpr ConsoleColor kBlack = 1;
constexpr ConsoleColor kRed = 2;
constexpr ConsoleColor kGreen = 3;
constexpr ConsoleColor kYellow = 4;
constexpr ConsoleColor kCyan = 7;

}  // namespace

void RunQueryLoop() {
  Console console;
  console.PrintColored(std::nullopt, std::nullopt, false, kGreen, kBlack,
                       kWelcome);
  while (true) {
    console.PrintColored(std::nullopt, std::nullopt, false, kYellow, kBlack,
                         kPrompt);
    const std::optional<Text> imei = ReadStandardInput();
    if (!imei) return;
    console.PrintColored(std::nullopt, std::nullopt, false, kYellow, kBlack,
                         kQuerying);
    std::optional<ActivationFields> fields = LookupActivation(*imei);
    if (!fields) {
      console.PrintColored(std::nullopt, std::nullopt, false, kRed, kBlack,
                           kNoReply);
      continue;
    }
    // What the page holds reaches a screen without its control bytes; a
    // file or a pipe keeps the page's bytes.
    if (console.ShowsOnScreen()) {
      fields->model = ScreenSafe(fields->model);
      fields->date = ScreenSafe(fields->date);
    }
    console.PrintColored(std::nullopt, std::nullopt, false, kCyan, kBlack,
                         AnswerText(*fields));
  }
}

}  // namespace orlecta
