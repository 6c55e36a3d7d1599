#include "folder_name.hpp"

#include "base/utf8.hpp"

namespace zantho::player {

std::string folder_name_problem(std::string_view path) {
  if (utf8::is_valid(path)) return {};
  // A byte of a multi-byte sequence is never '/', so each name can be judged alone.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  if (!utf8::is_valid(path.substr(start, end - start))) return "its name is not valid UTF-8";
  // The outermost folder at fault: the one to rename first.
  size_t at = 0;
  for (;;) {
    const size_t next = path.find('/', at);
    if (!utf8::is_valid(path.substr(at, next - at)))
      return "the name of the folder " + utf8::escape_invalid(path.substr(0, next)) + " above it is not valid UTF-8";
    at = next + 1;
  }
}

}  // namespace zantho::player
