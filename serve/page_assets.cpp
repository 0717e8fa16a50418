/*
 * Finds a built-in page file by exact path with a linear scan, and maps a path's ending to the
 * Content-Type sent with it.
 */
#include "serve/page_assets.h"

namespace orlecta {

const PageAsset* FindPageAsset(std::string_view path) {
  for (const PageAsset& asset : PageAssets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view ContentTypeOf(std::string_view path) {
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".json")) return "application/json; charset=utf-8";
  // Any other path, unknown endings included, is served as HTML.
  return "text/html; charset=utf-8";
}

}  // namespace orlecta
