#pragma once
// CColorProfileAddEditDialog (dialog 4033): adds a colour profile to the
// client's profile manager or edits one of its profiles: name, file
// extensions, block and comment delimiters, the four switches, the four
// colours and fonts, and the keywords. OK ("Add", in edit mode "Update") is
// enabled only while the name and the extensions are filled in, no other
// profile has the name in any case and no extension item clashes with
// another profile's. The management dialog runs it modally.
//
// Fonts keep the unit the text panes draw: a stored height is a negative
// pixel height, shown and chosen as such.
//
// Thread safety: GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "client/app/ClientNonResizableDialog.h"
#include "client/textcompare/model/FileColorProfileEntry.h"
#include "gui/GroupBox.h"

class CFileColorProfileManager;
class QFont;

// The pixel height of a font chosen in the font dialog: its pixel size, or
// else its point size at GetScreenPixelsPerInch (96 when that gives 0).
[[nodiscard]] int ChosenFontPixelHeight(const QFont& font);

class CColorProfileAddEditDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4033;
  static constexpr int kHelpAdd = 1051;
  static constexpr int kHelpEdit = 1058;

  // manager is borrowed; profile null adds a profile, else edits it.
  // REQUIRES: a non-null profile belongs to manager.
  CColorProfileAddEditDialog(CFileColorProfileManager* manager, CFileColorProfileEntry* profile, QWidget* parent);
  ~CColorProfileAddEditDialog() override;

  bool OnInitDialog() override;
  // Stores the dialog into the profile (edit) or adds a new one; a profile
  // the manager refuses gives 8005 and the dialog stays.
  void OnOK() override;
  // Asks 8178 first when a tracked field changed; No keeps the dialog.
  void OnCancel() override;

  // Recomputes which controls are enabled.
  void UpdateControlStates();
  // True while OK may be pressed.
  [[nodiscard]] bool CanStore() const;
  [[nodiscard]] bool IsEditMode() const { return m_bEditMode; }
  [[nodiscard]] bool IsModified() const { return m_bModified; }
  [[nodiscard]] uint32_t GetColour(CFileColorProfileEntry::Style style) const { return m_colours[style]; }
  [[nodiscard]] const CFileColorProfileFont& GetFont(CFileColorProfileEntry::Style style) const {
    return m_fonts[style];
  }

  // The button actions, also run by the tests.
  void ChooseColour(CFileColorProfileEntry::Style style);
  void ChooseFont(CFileColorProfileEntry::Style style);
  void AddKeyword();
  void DeleteKeyword();
  // Takes a font chosen for style: its pixel height stored negative, its
  // weight and style; its family too unless that is longer than option 91
  // keeps, which shows 8189 and keeps the old face. False then.
  bool ApplyChosenFont(CFileColorProfileEntry::Style style, const QFont& chosen);
  // The font the font dialog opens on: the stored face at the pixel height
  // -height.
  [[nodiscard]] static QFont DialogFontOf(const CFileColorProfileFont& stored);

  QLineEdit m_name;
  QLineEdit m_extensions;
  QCheckBox m_blockDelimiters;
  QLineEdit m_blockStart;
  QLineEdit m_blockEnd;
  QCheckBox m_lineComments;
  QLineEdit m_lineCommentStart;
  QCheckBox m_blockComments;
  QLineEdit m_blockCommentStart;
  QLineEdit m_blockCommentEnd;
  // Text, block, comment, keyword, as the template orders them.
  QToolButton m_textColour;
  QToolButton m_blockColour;
  QToolButton m_commentColour;
  QToolButton m_keywordColour;
  QToolButton m_textFont;
  QToolButton m_blockFont;
  QToolButton m_commentFont;
  QToolButton m_keywordFont;
  QListWidget m_keywords;
  QPushButton m_addKeyword;
  QPushButton m_deleteKeyword;
  QCheckBox m_caseSensitive;
  CGroupBox m_blockGroup;
  CGroupBox m_commentGroup;
  CGroupBox m_keywordGroup;
  CGroupBox m_fontGroup;
  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;

 private:
  // A label left of (or above) a control, placed at x, y.
  QLabel* AddLabel(const char* text, int x, int y, int width);
  void MarkModified();
  void StoreInto(CFileColorProfileEntry& profile) const;
  void ShowHelp();

  CFileColorProfileManager* m_manager;
  CFileColorProfileEntry* m_pProfile;
  bool m_bEditMode = false;
  bool m_bModified = false;
  uint32_t m_colours[CFileColorProfileEntry::kStyleCount] = {};
  CFileColorProfileFont m_fonts[CFileColorProfileEntry::kStyleCount];
};
