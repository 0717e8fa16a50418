#ifndef ORLECTA_SERVE_PAGE_ASSETS_H_
#define ORLECTA_SERVE_PAGE_ASSETS_H_

// The page's files (serve/page), built into the program: nothing of the
// page is fetched from anywhere else.

#include <span>
#include <string_view>

namespace orlecta {

// PageAsset
//
// One file of the page: its path on the server ("/index.html",
// "/page.js", ...) and its bytes.
struct PageAsset {
  std::string_view path;
  std::string_view bytes;
};

// PageAssets()
//
// Every file of the page.
std::span<const PageAsset> PageAssets();

// PageAsset()
//
// The file at `path`, or nothing.
//
// Example:
//   const PageAsset* script = FindPageAsset("/page.js");
const PageAsset* FindPageAsset(std::string_view path);

// ContentTypeOf()
//
// The Content-Type a file's name calls for: HTML, JavaScript, CSS or JSON
// (the page's string tables), in UTF-8.
std::string_view ContentTypeOf(std::string_view path);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_PAGE_ASSETS_H_
