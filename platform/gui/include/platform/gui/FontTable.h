#pragma once
// Fonts as the windows' code describes them (face name, height, weight,
// style, quality) and their Qt fonts. Face names keep the spelling the
// windows use; CFontTable maps each to an installed family by its role: the
// dialog and tip faces and every other sans face to DejaVu Sans, fixed-pitch
// faces to DejaVu Sans Mono, the face for text beyond ASCII to IPA Mincho (or
// the first family fontconfig offers for Japanese), any other name to that
// family when installed, else DejaVu Sans. Pixel sizes only: no point size
// reaches Qt, so nothing depends on the screen's resolution.
//
// Thread safety: ToQFont and FromQFont on the GUI thread (the font database
// is the application's).

#include <QFont>
#include <QString>

enum class EFontQuality { kDefault, kAntialiased, kNonAntialiased };

struct CFontDescription {
  QString face;
  // Negative: the character height in pixels; positive: the cell height
  // (ascent plus descent) in pixels; 0: the face's default of 11 pixels.
  int height = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  EFontQuality quality = EFontQuality::kDefault;

  friend bool operator==(const CFontDescription&, const CFontDescription&) = default;
};

// The face names as the windows spell them.
inline constexpr const char* kDialogFaceName = "MS Shell Dlg";
inline constexpr const char* kTipFaceName = "Tahoma";
inline constexpr const char* kFixedFaceName = "Courier New";
inline constexpr const char* kNonAsciiFaceName = "MS Mincho";

// The pixel size of a dialog template's point size, at 96 per inch.
[[nodiscard]] int DialogPointsToPixels(int points);

class CFontTable {
 public:
  // The family a face name maps to.
  [[nodiscard]] static QString FamilyOf(const QString& face);
  [[nodiscard]] static QFont ToQFont(const CFontDescription& description);
  // The description a font was made from by ToQFont, with its face name as
  // given then; a font made otherwise gives its own family as the face.
  [[nodiscard]] static CFontDescription FromQFont(const QFont& font);
  // The font of every window: the dialog face at 11 pixels.
  [[nodiscard]] static QFont DialogFont();
};
