#pragma once
// CReportProgress: where the report generator shows how far it is and
// learns that the user cancelled. The report dialogs implement it over the
// project view's progress box.
//
// Thread safety: every call comes from the request thread that writes the
// report; implementations hand the values to the GUI thread themselves.

#include <cstdint>
#include <string>

class CReportProgress {
 public:
  virtual ~CReportProgress() = default;
  // UTF-8 text above the bar.
  virtual void SetDetailText(const std::string& text) = 0;
  virtual void SetRange(int32_t lower, int32_t upper) = 0;
  // The step text's string id (formatted with position and range).
  virtual void SetStepText(int32_t stringId) = 0;
  virtual void SetPosition(int32_t position) = 0;
  virtual void SetPercent(int32_t percent) = 0;
  // True once the user asked to stop; the report then fails quietly.
  [[nodiscard]] virtual bool IsCancelRequested() = 0;
};
