// The page that `zelvik serve` serves, its script and its styles, built into
// the tool from tools/zelvik/serve/serve_page/ so that it needs no network.
#pragma once

#include <string_view>

namespace zelvik_tool {

struct PageFile {
  std::string_view path;  // "/", "/page.js", "/page.css"
  std::string_view contentType;
  std::string_view body;
};

const PageFile* pageFile(std::string_view path);

}  // namespace zelvik_tool
