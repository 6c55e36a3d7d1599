#include "base/error.hpp"

#include <cctype>
#include <cstring>

namespace zantho {

// Lower-cases only the first letter of the system's text, so it reads well in the middle of a
// sentence.
std::string system_reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace zantho
