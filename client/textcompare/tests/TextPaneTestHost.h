/*
 * Build compares two texts into a fresh model and hands that one model to both panes. Calls that
 * the panes and the magnifier then make on the window interface end up in public vectors and a
 * counter, in call order, for a test to inspect. The connected and active fields work the other
 * way: the test sets them and the window answers with them. Build has to run before anything that
 * uses the model.
 */
#pragma once
// A small comparison window for the pane's tests: two real panes side by
// side over a two-way model of texts it keeps, recording what the panes
// and the magnifier ask of their window.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/textcompare/FileMagViewManager.h"
#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/FileViewWindow.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/textcompare/model/FileDisplayManager.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiText.h"

class CTextPaneTestHost : public QWidget, public CFileViewWindow {
 public:
  struct Selected {
    int32_t row;
    int32_t column;
    int32_t count;
    // Compares all three members, so a test can check a recorded selection against a literal one.
    friend bool operator==(const Selected&, const Selected&) = default;
  };

  // Two panes of paneWidth x paneHeight side by side.
  explicit CTextPaneTestHost(int paneWidth = 320, int paneHeight = 200)
      : m_left(this, this), m_right(this, this), m_magnifier(this) {
    resize(paneWidth * 2, paneHeight);
    m_left.setGeometry(0, 0, paneWidth, paneHeight);
    m_right.setGeometry(paneWidth, 0, paneWidth, paneHeight);
    m_left.SetPane(kFirstPane);
    m_right.SetPane(kSecondPane);
    (void)m_left.CreateControl();
    (void)m_right.CreateControl();
    m_magnifier.AttachFirstControl(&m_left);
    m_magnifier.AttachSecondControl(&m_right);
    (void)m_profiles.CreateDefaultProfiles();
  }

  // Compares the texts (the file name picks the colouring; "" none) and
  // shows the rows in both panes; false when the model was not built.
  bool Build(const std::string& first, const std::string& second, const char* fileName = "") {
    // Both panes let go of the old model before the next line destroys it; the old texts are
    // replaced only after that model is gone. If the comparison fails, the panes stay without a
    // model.
    m_left.SetDisplayManager(nullptr);
    m_right.SetDisplayManager(nullptr);
    m_model = std::make_unique<CFileDisplayManager>();
    // Without a file name the model is never given the colour profiles.
    if (fileName[0] != '\0') m_model->SetOwner(&m_profiles, nullptr);
    m_model->SetFileName(fileName);
    m_first = Parse(first);
    m_second = Parse(second);
    if (m_model->CompareAndBuild(*m_first, *m_second) != 0) return false;
    m_left.SetDisplayManager(m_model.get());
    m_right.SetDisplayManager(m_model.get());
    return true;
  }
  void SetChangesOnly(bool on) {
    // Dereferences the model unchecked, so Build must have run. The mode goes to the model and to
    // each pane, to keep the three in step.
    m_model->SetChangesOnly(on);
    m_left.SetChangesOnly(on);
    m_right.SetChangesOnly(on);
  }

  [[nodiscard]] bool IsConnected() const override { return connected; }
  [[nodiscard]] CFileViewControl* GetActivePaneControl() const override { return active; }
  [[nodiscard]] CFileViewControl* GetLeftPaneControl() const override { return const_cast<CFileViewControl*>(&m_left); }
  // Only records the request: active stays as it was until the test changes it.
  void ActivatePane(int32_t pane) override { activated.push_back(pane); }
  void SelectInPane(int32_t row, int32_t column, int32_t count) override { selected.push_back({row, column, count}); }
  void CloseMagnificationView() override { ++closes; }
  [[nodiscard]] CCoreString GetPlaceholderText(CFileViewControl& /*control*/, int32_t row,
                                               const CFileDisplayPlaceholderEntry& placeholder) override {
    // The contribution names the pane whose entry supplies the text, looked up at the same row.
    CFileDisplayEntry* other =
        placeholder.m_contribution == kFirstPane ? m_model->GetFirstPaneEntry(row) : m_model->GetSecondPaneEntry(row);
    if (other == nullptr || placeholder.m_otherPosition < 0) return CCoreString();
    const QString text = ToQString(other->GetText());
    // Both positions are inclusive, hence the + 1: from 2 to 4 takes three characters.
    return FromQString(
        text.mid(placeholder.m_otherPosition, placeholder.m_matchedPosition - placeholder.m_otherPosition + 1), false);
  }
  void OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) override {
    presses.push_back({&control, point});
  }

  [[nodiscard]] CFileViewControl& Left() { return m_left; }
  [[nodiscard]] CFileViewControl& Right() { return m_right; }
  [[nodiscard]] CFileDisplayManager& Model() { return *m_model; }
  [[nodiscard]] CFileMagViewManager& Magnifier() { return m_magnifier; }

  bool connected = true;
  // Initialised before m_left is constructed, which is fine because only its address is taken.
  CFileViewControl* active = &m_left;
  std::vector<int32_t> activated;
  std::vector<Selected> selected;
  int closes = 0;
  std::vector<std::pair<CFileViewControl*, QPoint>> presses;

 private:
  static std::unique_ptr<CReadOnlyTextFileManager> Parse(const std::string& bytes) {
    auto text = std::make_unique<CReadOnlyTextFileManager>();
    // Empty input skips parsing and leaves the text object as constructed.
    if (!bytes.empty()) (void)text->Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
    return text;
  }

  CFileViewControl m_left;
  CFileViewControl m_right;
  CFileMagViewManager m_magnifier;
  CFileColorProfileManager m_profiles;
  // Null until the first Build, and replaced by each later one, so references from Model do not
  // survive a rebuild.
  std::unique_ptr<CFileDisplayManager> m_model;
  std::unique_ptr<CReadOnlyTextFileManager> m_first;
  std::unique_ptr<CReadOnlyTextFileManager> m_second;
};
