/*
 * Lets the user add or edit a syntax colour profile in a fixed-size dialog. The constructor lays
 * out and connects the controls, then OnInitDialog fills them from defaults or from the given
 * profile; a null profile means a new one. Edits stay in the controls and in the per-style m_fonts
 * and m_colours arrays, so the profile is untouched until OnOK runs StoreInto. Handlers that
 * change this state call UpdateControlStates, which greys out dependent controls and enables OK
 * only while CanStore agrees. m_bModified decides whether cancelling asks first.
 */
#include "client/textcompare/ColorProfileAddEditDialog.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QIcon>
#include <QPixmap>
#include <cmath>
#include <memory>

#include "ColorProfileMessages.h"
#include "client/app/ClientPictures.h"
#include "client/textcompare/ColorProfileAddKeywordDialog.h"
#include "client/textcompare/ColorProfilePictures.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Style = CFileColorProfileEntry::Style;

// Option 91 keeps a face name in 31 bytes.
constexpr int kMaxFaceBytes = 31;

// Red sits in the lowest byte, then green, then blue, and bits above the 24th are ignored. For
// example 0x00FF8000 gives red 0, green 128 and blue 255.
QColor ToColor(uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// Only red, green and blue are packed, so any alpha in the chosen colour is dropped.
uint32_t FromColor(const QColor& colour) {
  return ProfileRGB(static_cast<uint32_t>(colour.red()), static_cast<uint32_t>(colour.green()),
                    static_cast<uint32_t>(colour.blue()));
}

// One picture serves both the Active and Selected modes, so a button looks the same under the
// pointer as when selected.
QIcon ButtonIcon(int normal, int pressed, int disabled) {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(CResourceImages::Bitmap(normal)), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(CResourceImages::Bitmap(pressed)), QIcon::Active);
  icon.addPixmap(QPixmap::fromImage(CResourceImages::Bitmap(pressed)), QIcon::Selected);
  icon.addPixmap(QPixmap::fromImage(CResourceImages::Bitmap(disabled)), QIcon::Disabled);
  return icon;
}

CCoreString TextOf(const QLineEdit& edit) { return FromQString(edit.text(), false); }

}  // namespace

// A QFont holds its size either in pixels or in points, and pixelSize() is -1 for the latter.
// Points are converted at 72 to the inch and rounded to the nearest pixel: 10 points at 96 pixels
// per inch is 13.33, so 13.
int ChosenFontPixelHeight(const QFont& font) {
  if (font.pixelSize() > 0) {
    return font.pixelSize();
  }
  int perInch = GetScreenPixelsPerInch();
  // A reported resolution of zero would turn every point size into height 0, so 96 stands in for
  // it.
  if (perInch == 0) {
    perInch = 96;
  }
  return static_cast<int>(std::lround(font.pointSizeF() * perInch / 72.0));
}

// Builds and wires the controls only; no profile values are read here. The caption and the OK
// button start with their wording for adding, and OnInitDialog replaces both when a profile is
// being edited.
CColorProfileAddEditDialog::CColorProfileAddEditDialog(CFileColorProfileManager* manager,
                                                       CFileColorProfileEntry* profile, QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_manager(manager), m_pProfile(profile) {
  // Strings and pictures are set up first because the title and the button icons below are looked
  // up by number.
  RegisterColorProfileStrings();
  EnsureColorProfilePictures();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(ToQString(ColorProfileText(4033)));
  resize(520, 506);

  // Each control's object name is its numeric id as text, so a control can be found by id through
  // the Qt object tree.
  const auto place = [this](QWidget& control, int id, int x, int y, int width, int height) {
    control.setParent(this);
    control.setObjectName(QString::number(id));
    control.setGeometry(x, y, width, height);
  };
  // The groups first, so that the controls inside lie over them.
  m_blockGroup.CreateWithCaption(this, 3113, 0);
  m_blockGroup.SetCaption(QStringLiteral("Begin/End Blocks"));
  m_blockGroup.setGeometry(12, 70, 496, 78);
  m_commentGroup.CreateWithCaption(this, 3122, 0);
  m_commentGroup.SetCaption(QStringLiteral("Comments"));
  m_commentGroup.setGeometry(12, 156, 496, 144);
  m_keywordGroup.CreateWithCaption(this, 3130, 0);
  m_keywordGroup.SetCaption(QStringLiteral("Keywords"));
  m_keywordGroup.setGeometry(12, 308, 240, 150);
  m_fontGroup.CreateWithCaption(this, 3124, 0);
  m_fontGroup.SetCaption(QStringLiteral("Fonts and Colors"));
  m_fontGroup.setGeometry(260, 308, 248, 150);

  AddLabel("Name:", 12, 12, 110);
  place(m_name, 3134, 130, 10, 378, 22);
  AddLabel("File Extensions:", 12, 40, 110);
  place(m_extensions, 3123, 130, 38, 378, 22);

  place(m_blockDelimiters, 3115, 24, 88, 300, 20);
  m_blockDelimiters.setText(QStringLiteral("Enable Begin/End Blocks"));
  AddLabel("Block Begin Identifier:", 24, 116, 150);
  place(m_blockStart, 3114, 176, 114, 70, 22);
  AddLabel("Block End Identifier:", 266, 116, 150);
  place(m_blockEnd, 3116, 418, 114, 70, 22);

  place(m_lineComments, 3135, 24, 174, 300, 20);
  m_lineComments.setText(QStringLiteral("Enable Single Line Comment"));
  AddLabel("Single Line Comment Identifier:", 40, 198, 260);
  place(m_lineCommentStart, 3136, 300, 196, 70, 22);
  place(m_blockComments, 3132, 24, 222, 300, 20);
  m_blockComments.setText(QStringLiteral("Enable Multiple Line Comments"));
  AddLabel("Multiple Line Comment Begin Identifier:", 40, 246, 260);
  place(m_blockCommentStart, 3131, 300, 244, 70, 22);
  AddLabel("Multiple Line Comment End Identifier:", 40, 272, 260);
  place(m_blockCommentEnd, 3133, 300, 270, 70, 22);

  // Ties a style's two buttons to their ids and texts, so that one loop lays out all four rows.
  // The pointers refer to members of the dialog, which outlive this local table.
  struct StyleRow {
    QToolButton* colour;
    int colourId;
    const char* colourText;
    QToolButton* font;
    int fontId;
    const char* fontText;
    const char* label;
  };
  const StyleRow rows[] = {
      {&m_textColour, 3137, "Standard Text Color:", &m_textFont, 3138, "Standard Text Font:", "Standard Text:"},
      {&m_blockColour, 3117, "Block Color:", &m_blockFont, 3118, "Block Font:", "Block:"},
      {&m_commentColour, 3120, "Comment Color:", &m_commentFont, 3121, "Comment Font:", "Comment:"},
      {&m_keywordColour, 3128, "Keyword Color:", &m_keywordFont, 3129, "Keyword Font:", "Keyword:"},
  };
  // Rows are 30 pixels apart, at 332, 362, 392 and 422. The last button ends at 446, inside the
  // font group, whose lower edge is at 458.
  int y = 332;
  for (const StyleRow& row : rows) {
    AddLabel(row.label, 272, y + 3, 130);
    place(*row.colour, row.colourId, 420, y, 26, 24);
    row.colour->setToolTip(QString::fromUtf8(row.colourText));
    row.colour->setAccessibleName(QString::fromUtf8(row.colourText));
    row.colour->setIcon(ButtonIcon(kColourButtonNormal, kColourButtonPressed, kColourButtonDisabled));
    place(*row.font, row.fontId, 452, y, 26, 24);
    row.font->setToolTip(QString::fromUtf8(row.fontText));
    row.font->setAccessibleName(QString::fromUtf8(row.fontText));
    row.font->setIcon(ButtonIcon(kFontButtonNormal, kFontButtonPressed, kFontButtonDisabled));
    y += 30;
  }

  place(m_keywords, 3127, 24, 330, 140, 94);
  place(m_addKeyword, 3125, 172, 330, 72, 24);
  m_addKeyword.setText(QStringLiteral("&Add..."));
  place(m_deleteKeyword, 3126, 172, 358, 72, 24);
  m_deleteKeyword.setText(QStringLiteral("&Delete"));
  place(m_caseSensitive, 3119, 24, 430, 220, 20);
  m_caseSensitive.setText(QStringLiteral("Case Sensitive"));

  place(m_ok, kDialogOkId, 268, 468, 76, 26);
  m_ok.setText(QStringLiteral("Add"));
  m_ok.setDefault(true);
  place(m_cancel, kDialogCancelId, 350, 468, 76, 26);
  m_cancel.setText(QStringLiteral("Cancel"));
  place(m_help, 9, 432, 468, 76, 26);
  m_help.setText(QStringLiteral("Help"));

  // The frames lie under everything they surround.
  for (CGroupBox* group : {&m_blockGroup, &m_commentGroup, &m_keywordGroup, &m_fontGroup}) {
    group->lower();
  }
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] { ShowHelp(); });
  // textChanged also fires for setText, so filling these two fields in OnInitDialog marks the
  // dialog as modified; the flag is cleared again at the end of that method.
  for (QLineEdit* tracked : {&m_name, &m_extensions}) {
    connect(tracked, &QLineEdit::textChanged, this, [this] {
      MarkModified();
      UpdateControlStates();
    });
  }
  // clicked fires for user action only, not for setChecked, so loading a profile does not run this
  // handler.
  for (QCheckBox* box : {&m_blockDelimiters, &m_lineComments, &m_blockComments, &m_caseSensitive}) {
    connect(box, &QCheckBox::clicked, this, [this] {
      MarkModified();
      UpdateControlStates();
    });
  }
  const std::pair<QToolButton*, Style> colours[] = {{&m_textColour, Style::kText},
                                                    {&m_blockColour, Style::kBlock},
                                                    {&m_commentColour, Style::kComment},
                                                    {&m_keywordColour, Style::kKeyword}};
  // The style is copied into each lambda because the loop variable and the table are gone by the
  // time a button is pressed. The init-capture is needed since C++17 does not let a lambda capture
  // a structured binding by name alone.
  for (const auto& [button, style] : colours) {
    connect(button, &QToolButton::clicked, this, [this, style = style] { ChooseColour(style); });
  }
  const std::pair<QToolButton*, Style> fonts[] = {{&m_textFont, Style::kText},
                                                  {&m_blockFont, Style::kBlock},
                                                  {&m_commentFont, Style::kComment},
                                                  {&m_keywordFont, Style::kKeyword}};
  for (const auto& [button, style] : fonts) {
    connect(button, &QToolButton::clicked, this, [this, style = style] { ChooseFont(style); });
  }
  connect(&m_addKeyword, &QPushButton::clicked, this, [this] { AddKeyword(); });
  connect(&m_deleteKeyword, &QPushButton::clicked, this, [this] { DeleteKeyword(); });
}

CColorProfileAddEditDialog::~CColorProfileAddEditDialog() = default;

// The dialog is the label's parent and deletes it, so callers may ignore the returned pointer.
QLabel* CColorProfileAddEditDialog::AddLabel(const char* text, int x, int y, int width) {
  auto* label = new QLabel(QString::fromUtf8(text), this);
  label->setGeometry(x, y, width, 18);
  return label;
}

// Defaults are loaded first and then overwritten in edit mode, so both modes leave the font and
// colour arrays completely filled. Returns false without touching the controls if the base class
// fails to initialise.
bool CColorProfileAddEditDialog::OnInitDialog() {
  if (!CClientNonResizableDialog::OnInitDialog()) {
    return false;
  }
  (void)SetIcon(kIconClient);
  for (QCheckBox* box : {&m_blockDelimiters, &m_lineComments, &m_blockComments, &m_caseSensitive}) {
    box->setChecked(true);
  }
  // A new profile starts from every default, the colours included.
  const CFileColorProfileEntry defaults;
  for (int style = 0; style < CFileColorProfileEntry::kStyleCount; ++style) {
    m_fonts[style] = defaults.GetFont(static_cast<Style>(style));
    m_colours[style] = defaults.GetColour(static_cast<Style>(style));
  }
  // The mode follows from the profile pointer alone. OnOK and ShowHelp rely on this flag later, so
  // it has to be set before either can run.
  m_bEditMode = m_pProfile != nullptr;
  if (m_bEditMode) {
    setWindowTitle(ToQString(ColorProfileText(8184)));
    m_ok.setText(ToQString(ColorProfileText(8185)));
    const CFileColorProfileEntry& profile = *m_pProfile;
    for (int style = 0; style < CFileColorProfileEntry::kStyleCount; ++style) {
      m_fonts[style] = profile.GetFont(static_cast<Style>(style));
      m_colours[style] = profile.GetColour(static_cast<Style>(style));
    }
    m_lineComments.setChecked(profile.GetLineComments());
    m_blockComments.setChecked(profile.GetBlockComments());
    m_blockDelimiters.setChecked(profile.GetBlockDelimiters());
    m_caseSensitive.setChecked(profile.GetCaseSensitive());
    m_name.setText(ToQString(profile.GetName()));
    m_extensions.setText(ToQString(profile.GetFilePatterns()));
    m_blockStart.setText(ToQString(profile.GetBlockStart()));
    m_blockEnd.setText(ToQString(profile.GetBlockEnd()));
    m_lineCommentStart.setText(ToQString(profile.GetLineCommentStart()));
    m_blockCommentStart.setText(ToQString(profile.GetBlockCommentStart()));
    m_blockCommentEnd.setText(ToQString(profile.GetBlockCommentEnd()));
    m_keywords.clear();
    for (const CCoreString& keyword : profile.GetKeywords()) {
      m_keywords.addItem(ToQString(keyword));
    }
  }
  // The order matters: the states are computed from the loaded values, and the flag is cleared
  // last because the setText calls above have set it. Otherwise cancelling an untouched profile
  // would ask for confirmation.
  UpdateControlStates();
  m_bModified = false;
  return true;
}

// The flag is never lowered by undoing a change by hand: typing a letter and deleting it still
// counts as modified.
void CColorProfileAddEditDialog::MarkModified() { m_bModified = true; }

// Requires a name and extensions, then asks the manager's profiles about a used name or clashing
// extensions. The edited profile is passed to both checks, and is null when adding. With no
// manager, non-empty fields are enough.
bool CColorProfileAddEditDialog::CanStore() const {
  const CCoreString name = TextOf(m_name);
  const CCoreString extensions = TextOf(m_extensions);
  if (name.IsEmpty() || extensions.IsEmpty()) {
    return false;
  }
  if (m_manager == nullptr) {
    return true;
  }
  return !color_profile_ui::NameUsed(*m_manager, name, m_pProfile) &&
         !color_profile_ui::ExtensionsClash(*m_manager, extensions, m_pProfile);
}

// Derives every enabled state afresh from the current controls, so it can be called after any
// change and in any order. Disabling a field does not clear it: its text stays and StoreInto still
// writes it.
void CColorProfileAddEditDialog::UpdateControlStates() {
  m_cancel.setEnabled(true);
  m_help.setEnabled(true);
  const bool blocks = m_blockDelimiters.isChecked();
  for (QWidget* control : {static_cast<QWidget*>(&m_blockStart), static_cast<QWidget*>(&m_blockEnd),
                           static_cast<QWidget*>(&m_blockColour), static_cast<QWidget*>(&m_blockFont)}) {
    control->setEnabled(blocks);
  }
  const bool lineComments = m_lineComments.isChecked();
  const bool blockComments = m_blockComments.isChecked();
  m_lineCommentStart.setEnabled(lineComments);
  m_blockCommentStart.setEnabled(blockComments);
  m_blockCommentEnd.setEnabled(blockComments);
  // Both kinds of comment share one style, so its buttons stay usable while either kind is on.
  // With line comments off and block comments on, only the line identifier is greyed out.
  m_commentColour.setEnabled(lineComments || blockComments);
  m_commentFont.setEnabled(lineComments || blockComments);
  const bool keywords = m_keywords.count() > 0;
  m_keywordColour.setEnabled(keywords);
  m_keywordFont.setEnabled(keywords);
  m_deleteKeyword.setEnabled(keywords);
  m_ok.setEnabled(CanStore());
}

// Works on the dialog's own copy of the colour; cancelling the picker leaves it as it was.
// Accepting counts as a modification even if the same colour is picked again.
void CColorProfileAddEditDialog::ChooseColour(Style style) {
  QColorDialog dialog(ToColor(m_colours[style]), this);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == QDialog::Accepted) {
    m_colours[style] = FromColor(dialog.selectedColor());
    MarkModified();
  }
  UpdateControlStates();
}

// Turns a stored font into one the font picker can start from; ApplyChosenFont does the reverse.
QFont CColorProfileAddEditDialog::DialogFontOf(const CFileColorProfileFont& stored) {
  CFontDescription description;
  description.face = ToQString(stored.m_face);
  description.height = stored.m_height;
  description.weight = stored.m_weight;
  description.italic = stored.m_italic != 0;
  description.underline = stored.m_underline != 0;
  description.strikeOut = stored.m_strikeOut != 0;
  QFont font = CFontTable::ToQFont(description);
  // The stored height is the panes' pixel height, unconverted.
  const int pixels = stored.m_height < 0 ? -stored.m_height : stored.m_height;
  // The sign of the height is dropped, so -13 and 13 both give 13 pixels. QFont accepts only sizes
  // above zero, so a stored height of 0 keeps the size that ToQFont chose.
  if (pixels > 0) {
    font.setPixelSize(pixels);
  }
  return font;
}

// Copies the picked font into the style's working entry. A face name that is too long is reported
// and the previous face kept, but size, weight and the other attributes are still taken over.
// Returns false in that case only.
bool CColorProfileAddEditDialog::ApplyChosenFont(Style style, const QFont& chosen) {
  CFileColorProfileFont& stored = m_fonts[style];
  bool faceKept = true;
  const QString family = CFontTable::FromQFont(chosen).face;
  // The limit counts UTF-8 bytes, not characters: 31 ASCII letters fit, while 16 two-byte letters
  // make 32 and are refused.
  if (family.toUtf8().size() > kMaxFaceBytes) {
    color_profile_ui::ShowError(GetMainFrame(), this, color_profile_ui::Format(8189, FromQString(family, false)));
    faceKept = false;
  } else {
    stored.m_face = FromQString(family, false);
  }
  // Stored as a negative number, which DialogFontOf turns back into a positive pixel size. A 12
  // point font at 96 pixels per inch is stored as -16.
  stored.m_height = -ChosenFontPixelHeight(chosen);
  stored.m_weight = chosen.weight();
  stored.m_italic = chosen.italic() ? 1 : 0;
  stored.m_underline = chosen.underline() ? 1 : 0;
  stored.m_strikeOut = chosen.strikeOut() ? 1 : 0;
  MarkModified();
  UpdateControlStates();
  return faceKept;
}

// Cancelling leaves the style alone. On acceptance ApplyChosenFont also marks the change and
// refreshes the controls, so nothing more is done here.
void CColorProfileAddEditDialog::ChooseFont(Style style) {
  QFontDialog dialog(DialogFontOf(m_fonts[style]), this);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == QDialog::Accepted) {
    (void)ApplyChosenFont(style, dialog.selectedFont());
  }
}

// A cancelled dialog, an empty keyword or a duplicate leaves the list and the modified flag
// unchanged.
void CColorProfileAddEditDialog::AddKeyword() {
  CColorProfileAddKeywordDialog dialog(this);
  dialog.SetOwnerFrame(GetOwnerFrame());
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return;
  }
  const CCoreString keyword = dialog.GetKeyword();
  if (keyword.IsEmpty()) {
    return;
  }
  const QString text = ToQString(keyword);
  for (int row = 0; row < m_keywords.count(); ++row) {
    // The comparison is exact whatever the Case Sensitive box says, so "If" and "if" can both be
    // listed.
    if (m_keywords.item(row)->text() == text) {
      color_profile_ui::ShowError(GetMainFrame(), this, color_profile_ui::Format(8186, keyword));
      return;
    }
  }
  m_keywords.addItem(text);
  MarkModified();
  UpdateControlStates();
}

void CColorProfileAddEditDialog::DeleteKeyword() {
  QListWidgetItem* item = m_keywords.currentItem();
  // The Delete button is enabled whenever the list has entries, even if none is current, so a
  // missing item has to be handled here.
  if (item == nullptr) {
    return;
  }
  if (!color_profile_ui::AskYesNo(GetMainFrame(), this,
                                  color_profile_ui::Format(8187, FromQString(item->text(), false)))) {
    return;
  }
  // takeItem hands ownership to the caller, so the item must be deleted here. The states are
  // refreshed afterwards because removing the last keyword disables the keyword buttons and
  // Delete.
  delete m_keywords.takeItem(m_keywords.row(item));
  MarkModified();
  UpdateControlStates();
}

// Writes the whole state of the dialog, so it serves a fresh profile and an existing one alike. It
// does no checking itself; OnOK calls CanStore first.
void CColorProfileAddEditDialog::StoreInto(CFileColorProfileEntry& profile) const {
  profile.SetName(TextOf(m_name));
  // Lower-casing applies to this copy only; the field keeps what the user typed.
  CCoreString extensions = TextOf(m_extensions);
  (void)extensions.MakeLower();
  profile.SetFilePatterns(extensions);
  profile.SetSwitches(m_lineComments.isChecked(), m_blockComments.isChecked(), m_blockDelimiters.isChecked(),
                      m_caseSensitive.isChecked());
  profile.SetBlockStart(TextOf(m_blockStart));
  profile.SetBlockEnd(TextOf(m_blockEnd));
  profile.SetLineCommentStart(TextOf(m_lineCommentStart));
  profile.SetBlockCommentStart(TextOf(m_blockCommentStart));
  profile.SetBlockCommentEnd(TextOf(m_blockCommentEnd));
  for (int style = 0; style < CFileColorProfileEntry::kStyleCount; ++style) {
    profile.SetColour(static_cast<Style>(style), m_colours[style]);
    profile.SetFont(static_cast<Style>(style), m_fonts[style]);
  }
  // An edited profile still holds its old keywords. Without clearing them first, keywords deleted
  // in the dialog would survive.
  profile.ClearKeywords();
  for (int row = 0; row < m_keywords.count(); ++row) {
    (void)profile.AddKeyword(FromQString(m_keywords.item(row)->text(), false));
  }
}

// Checks again before storing, so the result does not depend on the button state alone. The dialog
// closes only after the profile has been stored, or at once when there is no manager.
void CColorProfileAddEditDialog::OnOK() {
  if (!CanStore()) {
    return;
  }
  // Without a manager the dialog is accepted but nothing is written, not even to a profile that
  // was passed in.
  if (m_manager == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  // An existing profile is changed in place through the caller's pointer, which must therefore
  // stay valid while the dialog is open.
  if (m_bEditMode) {
    StoreInto(*m_pProfile);
  } else {
    auto profile = std::make_unique<CFileColorProfileEntry>();
    StoreInto(*profile);
    // Ownership moves to the manager, so the local pointer must not be used after this call; the
    // message takes the name from the edit field instead. On failure the dialog stays open with
    // the input intact.
    if (!m_manager->AddProfile(std::move(profile))) {
      color_profile_ui::ShowError(GetMainFrame(), this, color_profile_ui::Format(8005, TextOf(m_name)));
      return;
    }
  }
  CClientNonResizableDialog::OnOK();
}

// Asks only if something was marked as modified; answering no returns to the dialog with
// everything kept.
void CColorProfileAddEditDialog::OnCancel() {
  if (m_bModified && !color_profile_ui::AskYesNo(GetMainFrame(), this, ColorProfileText(8178))) {
    return;
  }
  CClientNonResizableDialog::OnCancel();
}

// Adding and editing have separate help topics, chosen by the mode set in OnInitDialog.
void CColorProfileAddEditDialog::ShowHelp() {
  color_profile_ui::ShowHelp(GetMainFrame(), m_bEditMode ? kHelpEdit : kHelpAdd);
}
