#pragma once
// The message box of both graphical programs: every error, warning and
// question. It takes the message-box type flags of UserPrompts.h (buttons,
// icon, default button), draws its own icon and word-wrapped text, sizes
// itself to the text and gives the button codes, plus kIdYesToAll for
// "&Yes to All". Callers go through CUserPrompts::ShowMessageBox, whose
// runner InstallMessageBoxRunner puts in place; nothing builds the box
// directly but RunMessageBox.
//
// Results: a button gives its code; Escape gives kIdCancel on a box with a
// Cancel button, kIdNo on a Yes/No box without one, kIdOk on an OK box.
//
// Thread safety: GUI thread only.

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "gui/NonResizableDialog.h"

class QPushButton;

// The numbers a program's message box is built from.
struct CMessageBoxResources {
  int templateId = 4090;
  std::array<int, 3> buttonIds = {3374, 3375, 3376};
  // The buttons' size in dialog units of the template font.
  int buttonWidthUnits = 50;
  int buttonHeightUnits = 16;
  int okString = 8600;
  int cancelString = 8598;
  int yesString = 8601;
  int noString = 8599;
  int yesToAllString = 8597;
  // The icons in the roles information, question, error, warning.
  int informationBitmap = 2098;
  int questionBitmap = 2099;
  int errorBitmap = 2100;
  int warningBitmap = 2101;
  // Kind 7 (Yes, Yes to All, No) is known; else it is an OK box.
  bool knowsYesToAll = true;
};

// The client's numbers.
[[nodiscard]] CMessageBoxResources ClientMessageBoxResources();
// The administrator's numbers; it knows no kind 7.
[[nodiscard]] CMessageBoxResources AdministratorMessageBoxResources();

class CMessageBoxDialog : public CNonResizableDialog {
  Q_OBJECT

 public:
  // The text lines are at most this wide.
  static constexpr int kWrapLimit = 496;

  explicit CMessageBoxDialog(QWidget* owner, const CMessageBoxResources& resources = ClientMessageBoxResources());
  ~CMessageBoxDialog() override;

  void SetText(const QString& text) { m_text = text; }
  void SetCaption(const QString& caption) { m_caption = caption; }
  void SetType(uint32_t type) { m_type = type; }
  // Before the box runs: the stays-on-top hint.
  void SetTopmost(bool topmost);
  // The button code the box ended with; 1 until a button or Escape ends it.
  [[nodiscard]] int Result() const { return m_result; }

  [[nodiscard]] const QStringList& Lines() const { return m_lines; }
  [[nodiscard]] const QFont& TextFont() const { return m_textFont; }
  [[nodiscard]] int BitmapNumber() const { return m_bitmap; }
  [[nodiscard]] bool IsTopmost() const { return m_topmost; }
  // Button 0, 1 or 2 (objectName its id).
  [[nodiscard]] QPushButton* Button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }

  // The width of text as the box measures it: its characters' advances
  // added up.
  [[nodiscard]] static int TextWidth(const QFontMetrics& metrics, const QString& text);
  // The text in lines of at most limit pixels (a single unbroken word may
  // pass the limit by its last character): split at line feeds, broken at
  // blanks, which stay at the end of the upper line; carriage returns,
  // line feeds and tabs removed. Empty text: no lines.
  [[nodiscard]] static QStringList WrapText(const QFontMetrics& metrics, const QString& text, int limit);

  bool OnInitDialog() override;
  void OnCancel() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The kind the box shows: 1, 3, 4, 7 or 0 for the OK box.
  [[nodiscard]] int Kind() const;
  void OnButton(int index);
  void SizeToText();
  void PlaceButtons();

  CMessageBoxResources m_resources;
  std::array<QPushButton*, 3> m_buttons{};
  QWidget* m_owner;
  QString m_text;
  QString m_caption;
  uint32_t m_type = 0x40;
  int m_result = 1;
  bool m_topmost = false;
  int m_bitmap = 0;
  QImage m_icon;
  QFont m_textFont;
  QStringList m_lines;
};

// Shows a message box over owner (null: no owner) and gives its result; 0,
// and nothing shown, when text or caption is empty. The box runs through
// the environment's prompts (RunDialog).
int RunMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type, bool topmost,
                  const CMessageBoxResources& resources = ClientMessageBoxResources());

// Makes RunMessageBox with resources the runner of
// CUserPrompts::ShowMessageBox.
void InstallMessageBoxRunner(const CMessageBoxResources& resources = ClientMessageBoxResources());
