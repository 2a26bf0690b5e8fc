#pragma once
// The application's appearance: "Light", "Dark" or "System" (follows the
// desktop's colour scheme), on the Fusion style with a blue accent.
//
// The mode is process-wide, like the toolkit setting it stands for. Widgets
// pick their colours from the one application style sheet by object name or
// by the "kpRole" / "kpButton" dynamic properties, so a mode switch re-colours
// every open window at once.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kelvaro_pro::ui {

class Appearance {
 public:
  // "Light", "Dark" or "System"; any other word is taken as "Light".
  static void set_appearance_mode(const std::string& mode);
  // The mode last set ("System" stays "System").
  static std::string appearance_mode();
  // The mode in effect: "Light" or "Dark" ("System" resolved).
  static std::string resolved_mode();
  static bool is_dark() { return resolved_mode() == "Dark"; }

  // What "System" resolves to: the lightness of the desktop palette's window
  // colour, read once before the first mode is applied.
  static std::string system_mode();
  // Tests pretend a desktop scheme with this; nothing resets to the real one.
  static void override_system_mode(std::optional<std::string> mode);

  // Re-applies the style to a widget after one of its kp* properties changed.
  static void repolish(QWidget* widget);

  // The application style sheet of a resolved mode.
  static std::string style_sheet(bool dark);

  // One text colour of the style sheet on one background it is drawn on ("#rrggbb" or "white").
  struct TextOnBackground {
    std::string where;  // which texts
    std::string text;
    std::string background;
  };
  // Every pair of the mode's style sheet (the texts of disabled controls aside), each of a
  // contrast of at least 4.5:1. A widget whose text should look lighter sets the property
  // kpRole to "secondary".
  static std::vector<TextOnBackground> text_colour_pairs(bool dark);

 private:
  static void apply();
};

}  // namespace kelvaro_pro::ui
