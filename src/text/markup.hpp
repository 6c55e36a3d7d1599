// The inline markup of text slots: ruby groups, special units and waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zantho {

struct FontItemChar {
  char32_t ch;
  bool operator==(const FontItemChar&) const = default;
};
struct FontItemRuby {
  std::u32string ruby;
  std::u32string base;
  bool operator==(const FontItemRuby&) const = default;
};
struct FontItemSpecial {
  std::string text;  // UTF-8, possibly empty
  bool operator==(const FontItemSpecial&) const = default;
};
struct FontItemWait {
  int32_t value;  // -1 waits for a click; a positive value is a pause in milliseconds
  bool operator==(const FontItemWait&) const = default;
};

// One token; the alternatives keep the order of the stored tags (Char, Ruby, Special, Wait).
using FontItem = std::variant<FontItemChar, FontItemRuby, FontItemSpecial, FontItemWait>;

// Pure: the same text and modes always give the same tokens. Never fails.
std::vector<FontItem> tokenize_content_text(std::string_view text, uint8_t special_unit_mode,
                                            uint8_t ruby_text_mode, uint8_t wait_control_mode);

}  // namespace zantho
