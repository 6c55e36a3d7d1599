/*
 * Draws the launcher's library screen with Dear ImGui each frame. A full-display window holds the
 * header, the hint and a three-column table of game cards; top-level modals follow, and while a
 * launch is pending a dimming overlay window comes last. Each draw reads GameLibrary afresh. The
 * only state kept across frames is the launching flag and the pending removal with its open
 * request. Play goes through the posted callback so the overlay shows for a frame before the
 * launch runs, and texts() lists the strings the screen draws so the font atlas can cover them
 * first.
 */
#include "library_screen.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "card_text.hpp"

namespace zantho::launcher {

namespace {

// Colours are packed RGBA bytes; the rounded kCard rectangles sit on kBackground, which the screen
// window uses as its background.
const ImU32 kBackground = IM_COL32(16, 16, 18, 255);
const ImU32 kCard = IM_COL32(44, 44, 48, 255);  // the secondary background of a dark scheme
const ImVec4 kSecondaryText(0.56f, 0.56f, 0.58f, 1.0f);
// kLaunching and kCannotStart are also returned by texts(), so their glyphs are in the atlas
// before they are drawn.
constexpr const char* kLaunching = "Launching\u2026";
constexpr const char* kRemoveTitle = "Remove game";

constexpr const char* kCannotStart = "Cannot start: ";
const ImU32 kProblemText = IM_COL32(255, 159, 10, 255);

// Returns a measuring function bound to one font at its own size, with no wrap width, so widths
// match what AddText draws with that font.
TextWidth width_in(ImFont* font) {
  return [font](std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  };
}

// Draws text as one line of at most `width`, cut with an ellipsis when longer.
void one_line(ImDrawList* draw, ImFont* font, std::string_view text, ImVec2 at, float width, ImU32 colour,
              bool centred) {
  const TextWidth measure = width_in(font);
  // The text goes through oneLine before fitting, and the fitted result is measured again so
  // centring uses the width actually drawn.
  const std::string line = fitWithEllipsis(oneLine(text), width, measure);
  const float w = measure(line);
  // Centring splits the spare width: in a 200-pixel box a 120-pixel line starts 40 pixels in, and
  // a line as wide as the box starts at its edge.
  const float x = centred ? at.x + std::max(0.0f, (width - w) / 2) : at.x;
  draw->AddText(font, font->FontSize, ImVec2(x, at.y), colour, line.c_str());
}

// Draws at most `max_lines` lines of wrapped text, the last one cut with an ellipsis when more follow.
void wrapped_lines(ImDrawList* draw, ImFont* font, std::string_view text, ImVec2 at, float width, int max_lines,
                   ImU32 colour, bool centred) {
  const TextWidth measure = width_in(font);
  // wrapText must return views into `text` itself, because the last drawn line is widened by
  // pointer arithmetic to reach the end of `text`.
  const auto lines = wrapText(text, width, measure);
  for (int i = 0; i < static_cast<int>(lines.size()) && i < max_lines; ++i) {
    std::string_view line = lines[i];
    // The last line that fits takes the rest of the text, cut.
    if (i == max_lines - 1)
      line = std::string_view(line.data(), static_cast<size_t>(text.data() + text.size() - line.data()));
    // Lines stack one font size apart; one_line then fits the widened last line with an ellipsis,
    // so it shows the start of everything left.
    one_line(draw, font, line, ImVec2(at.x, at.y + font->FontSize * static_cast<float>(i)), width, colour, centred);
  }
}

// A message in the current font, wrapped to the window between words or after a path separator.
void wrapped_message(std::string_view text) {
  // The wrap width is what remains of the current window's content region, measured with the font
  // currently pushed.
  for (std::string_view line : wrapText(text, ImGui::GetContentRegionAvail().x, width_in(ImGui::GetFont())))
    ImGui::TextUnformatted(line.data(), line.data() + line.size());
}

// A switch-style toggle; true when it was flipped.
bool toggle(const char* label, bool* value) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  // The track is 0.8 of a frame high and 1.8 times that wide: with a 20-pixel frame height it is
  // 16 by 28.8 pixels, and the knob has a radius of 6.
  const float h = ImGui::GetFrameHeight() * 0.8f, w = h * 1.8f;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float y = p.y + (ImGui::GetFrameHeight() - h) / 2;
  // The invisible button spans the full frame height so it lines up with the label, and it uses
  // the label as its ID.
  const bool clicked = ImGui::InvisibleButton(label, ImVec2(w, ImGui::GetFrameHeight()));
  if (clicked) *value = !*value;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + w, y + h),
                      *value ? IM_COL32(52, 199, 89, 255) : IM_COL32(90, 90, 95, 255), h / 2);
  const float knob = *value ? p.x + w - h / 2 : p.x + h / 2;
  draw->AddCircleFilled(ImVec2(knob, y + h / 2), h / 2 - 2, IM_COL32(255, 255, 255, 255));
  return clicked;
}

}  // namespace

// The views point into hint_, the constants, the library's entries and removeAsked_, so they stay
// valid only until any of those strings change.
std::vector<std::string_view> LibraryScreen::texts(const GameLibrary& library) const {
  std::vector<std::string_view> out{hint_, kLaunching, library.errorMessage(), kCannotStart};
  for (const GameEntry& g : library.games()) {
    out.push_back(g.title);
    out.push_back(g.rootPath);
    out.push_back(g.problem);
  }
  // The pending removal is a copy, so its title and path are listed even after the library's list
  // no longer holds the game.
  if (removeAsked_) {
    out.push_back(removeAsked_->title);
    out.push_back(removeAsked_->rootPath);
  }
  return out;
}

// isLaunching_ is set now so this frame draws the overlay, and the launch itself runs later
// through post. The game is captured by copy because the reference passed in points into draw's
// local copy of the list, which is gone by then. The library is captured by reference and must
// outlive the posted call.
void LibraryScreen::play(GameLibrary& library, const GameEntry& game, const Post& post) {
  isLaunching_ = true;
  post([&library, game] { library.launch(game); });
}

void LibraryScreen::draw(GameLibrary& library, LauncherSettings& settings, const LauncherFonts& fonts,
                         const Post& post) {
  const ImGuiIO& io = ImGui::GetIO();
  // The screen window covers the whole display, has no decoration and is never brought to the
  // front, so the popups and the launching window stay above it.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  // One colour and two style values are pushed here and popped only after End.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kBackground);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
  ImGui::Begin("library", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  drawHeader(library, settings, fonts);
  ImGui::Separator();
  ImGui::PushFont(fonts.caption);
  ImGui::SetCursorPosX(12);
  ImGui::PushTextWrapPos(ImGui::GetWindowWidth() - 12);
  ImGui::PushStyleColor(ImGuiCol_Text, kSecondaryText);
  ImGui::TextUnformatted(hint_.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::PopFont();

  // The grid child gets its own 12-pixel padding; this push is popped after EndChild, while the
  // outer padding stays in effect for the parent.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  ImGui::BeginChild("grid", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10, 10));
  // A copy: the buttons below may change the list while it is drawn.
  const std::vector<GameEntry> games = library.games();
  // No table is begun when the list is empty. Each TableNextColumn moves to the next cell,
  // starting a new row after every third game.
  if (!games.empty() && ImGui::BeginTable("tiles", 3, ImGuiTableFlags_SizingStretchSame)) {
    for (const GameEntry& game : games) {
      ImGui::TableNextColumn();
      drawTile(library, game, fonts, post);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // Alerts and the overlay are drawn after End so they are top-level windows rather than part of
  // the screen window.
  drawAlerts(library);
  if (isLaunching_) drawLaunching(fonts);
}

void LibraryScreen::drawHeader(GameLibrary& library, LauncherSettings& settings, const LauncherFonts& fonts) {
  ImGui::SetCursorPosX(12);
  ImGui::PushFont(fonts.headline);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("zantho");
  ImGui::PopFont();
  const ImGuiStyle& style = ImGui::GetStyle();
  // The switch width mirrors toggle(): its label, one item spacing and a track 0.8 × 1.8 = 1.44
  // frame heights wide.
  const float switch_w = ImGui::CalcTextSize("Text HiDPI").x + style.ItemSpacing.x + ImGui::GetFrameHeight() * 1.44f;
  const float rescan_w = ImGui::CalcTextSize("Rescan").x + style.FramePadding.x * 2;
  // Both controls are right-aligned with a 12-pixel margin: the offset is the window width less
  // that margin, the Rescan button, one item spacing and the switch.
  ImGui::SameLine(ImGui::GetWindowWidth() - 12 - rescan_w - style.ItemSpacing.x - switch_w);
  bool hidpi = settings.textHidpiEnabled();
  ImGui::AlignTextToFramePadding();
  if (toggle("Text HiDPI", &hidpi)) settings.setTextHidpiEnabled(hidpi);
  ImGui::SameLine();
  if (ImGui::Button("Rescan")) library.rescanFromDocuments();
}

void LibraryScreen::drawTile(GameLibrary& library, const GameEntry& game, const LauncherFonts& fonts,
                             const Post& post) {
  // Every tile uses the same labels, so the game's id scopes them; two games with the same id
  // would share button and popup state.
  ImGui::PushID(game.id.c_str());
  const float left = ImGui::GetCursorPosX();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Cards are drawn straight into the draw list, which does not move the cursor; the Dummy after
  // them reserves the fixed height.
  constexpr float kCardHeight = 130;
  draw->AddRectFilled(p, ImVec2(p.x + width, p.y + kCardHeight), kCard, 12);

  // The encoding badge at the top right.
  const std::string badge(nlsLabel(game.nls));
  ImFont* caption = fonts.caption;
  // The badge box pads its text by 8 pixels on each side horizontally and 4 vertically, and its
  // top right corner sits 8 pixels in from the card's.
  const ImVec2 badge_size = caption->CalcTextSizeA(caption->FontSize, FLT_MAX, 0, badge.c_str());
  const ImVec2 badge_max(p.x + width - 8, p.y + 8 + badge_size.y + 8);
  const ImVec2 badge_min(badge_max.x - badge_size.x - 16, p.y + 8);
  draw->AddRectFilled(badge_min, badge_max, IM_COL32(255, 255, 255, 26), 8);
  draw->AddText(caption, caption->FontSize, ImVec2(badge_min.x + 8, badge_min.y + 4), IM_COL32(235, 235, 240, 255),
                badge.c_str());

  // The title at the top of the card, centred on one line; under it, why the game cannot
  // start, over as many lines as fit. Every card is as high as the others, whatever its text.
  ImFont* headline = fonts.headline;
  const float title_top = badge_max.y + 2;
  one_line(draw, headline, game.title, ImVec2(p.x + 10, title_top), width - 20, IM_COL32(255, 255, 255, 255), true);
  if (!game.problem.empty()) {
    const float top = title_top + headline->FontSize + 6;
    // The problem gets as many caption lines as fit between its top and 8 pixels above the card's
    // bottom, and at least one. With a 13-pixel caption and a 20-pixel headline, the badge ends 29
    // pixels down, the title starts at 31 and the problem at 57, which leaves 65 pixels, so 5
    // lines.
    const int lines = std::max(1, static_cast<int>((p.y + kCardHeight - 8 - top) / caption->FontSize));
    // The prefix plus the problem forms a temporary string that lives until wrapped_lines returns.
    wrapped_lines(draw, caption, kCannotStart + oneLine(game.problem), ImVec2(p.x + 10, top), width - 20, lines,
                  kProblemText, true);
  }
  ImGui::Dummy(ImVec2(width, kCardHeight));

  // The title again and the path, one line each.
  const ImVec2 t = ImGui::GetCursorScreenPos();
  ImFont* body = fonts.body;
  one_line(draw, body, game.title, t, width, IM_COL32(235, 235, 240, 255), false);
  ImGui::Dummy(ImVec2(width, body->FontSize));
  const ImVec2 path_at = ImGui::GetCursorScreenPos();
  ImGui::PushFont(caption);
  ImGui::PushStyleColor(ImGuiCol_Text, kSecondaryText);
  // RenderTextEllipsis clips at the tile's right edge and ends an over-long path with an ellipsis,
  // using the font and colour pushed around it.
  ImGui::RenderTextEllipsis(draw, path_at, ImVec2(path_at.x + width, path_at.y + caption->FontSize),
                            path_at.x + width, path_at.x + width, game.rootPath.c_str(),
                            game.rootPath.c_str() + game.rootPath.size(), nullptr);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(width, caption->FontSize));

  if (ImGui::Button("Play")) play(library, game, post);
  ImGui::SameLine();
  if (ImGui::Button("NLS")) ImGui::OpenPopup("nls");
  if (ImGui::BeginPopup("nls")) {
    for (NlsOption option : kAllNlsOptions) {
      const std::string text(label(option));
      // An option shows as selected when the game's stored value, once normalised, equals the
      // option's raw value; picking one asks the library to update that game.
      if (ImGui::Selectable(text.c_str(), GameEntry::normalizeNls(game.nls) == rawValue(option)))
        library.updateNls(game, option);
    }
    ImGui::EndPopup();
  }
  const float remove_w = ImGui::CalcTextSize("Remove").x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine();
  // Remove is pushed to the tile's right edge, but never back over the NLS button when the tile is
  // narrow.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + width - remove_w));
  if (ImGui::Button("Remove")) {
    // The popup is only flagged here. OpenPopup is called from drawAlerts, outside this tile's ID
    // scope, so its ID matches the BeginPopupModal there.
    removeAsked_ = game;
    openRemove_ = true;
  }
  ImGui::PopID();
}

void LibraryScreen::drawAlerts(GameLibrary& library) {
  // The request is consumed at once, so each click opens the modal a single time.
  if (openRemove_) {
    ImGui::OpenPopup(kRemoveTitle);
    openRemove_ = false;
  }
  // Each modal is centred when it appears and is at most 520 pixels wide, or 40 less than the
  // display when that is narrower; a height of 0 lets it fit its contents.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(520.0f, ImGui::GetIO().DisplaySize.x - 40), 0));
  if (ImGui::BeginPopupModal(kRemoveTitle, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    if (removeAsked_) {
      wrapped_message("Remove \"" + oneLine(removeAsked_->title) + "\"? Its folder " + removeAsked_->rootPath +
                      " and everything in it will be deleted.");
      if (ImGui::Button("Remove")) {
        library.remove(*removeAsked_);
        removeAsked_.reset();
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
    }
    // The modal also closes when no removal is pending, so it does not stay open with only a
    // Cancel button.
    if (ImGui::Button("Cancel") || !removeAsked_) {
      removeAsked_.reset();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  // The error modal opens whenever the library reports an error and it is not already open. It
  // closes on OK or once the library stops reporting the error, and dismissError is called either
  // way.
  if (library.showError() && !ImGui::IsPopupOpen("Error")) ImGui::OpenPopup("Error");
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(520.0f, ImGui::GetIO().DisplaySize.x - 40), 0));
  if (ImGui::BeginPopupModal("Error", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    wrapped_message(library.errorMessage());
    if (ImGui::Button("OK") || !library.showError()) {
      library.dismissError();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

void LibraryScreen::drawLaunching(const LauncherFonts& fonts) {
  const ImGuiIO& io = ImGui::GetIO();
  // A window above everything, so that nothing below takes clicks while a game starts.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  // Focusing it every frame keeps it in front of the screen window for as long as the launch is
  // pending.
  ImGui::SetNextWindowFocus();
  ImGui::Begin("launching", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The whole display is dimmed with black at alpha 89 of 255, and the centred box at 153.
  draw->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(0, 0, 0, 89));
  ImFont* font = fonts.body;
  const ImVec2 text = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, kLaunching);
  const float spinner = 28;
  // The box adds 18 pixels on each side around the wider of the text and the 28-pixel spinner, so
  // a 100-pixel label gives a 136-pixel box. Its height is the spinner, a 12-pixel gap, the text
  // and 36 pixels of margin.
  const ImVec2 size(std::max(text.x, spinner) + 36, spinner + 12 + text.y + 36);
  const ImVec2 min((io.DisplaySize.x - size.x) / 2, (io.DisplaySize.y - size.y) / 2);
  draw->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), IM_COL32(0, 0, 0, 153), 12);
  const ImVec2 centre(min.x + size.x / 2, min.y + 18 + spinner / 2);
  // The arc's start advances six radians per second of ImGui time and the arc spans 4.4 radians in
  // 24 segments, so it turns by itself each frame.
  const float turn = static_cast<float>(ImGui::GetTime()) * 6.0f;
  draw->PathArcTo(centre, spinner / 2, turn, turn + 4.4f, 24);
  draw->PathStroke(IM_COL32(255, 255, 255, 220), 0, 3);
  draw->AddText(font, font->FontSize, ImVec2(min.x + (size.x - text.x) / 2, min.y + 18 + spinner + 12),
                IM_COL32(255, 255, 255, 255), kLaunching);
  ImGui::End();
}

}  // namespace zantho::launcher
