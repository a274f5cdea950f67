#pragma once
// The backup dialog's time fields: CDatabaseBackupTimePick tells its
// listener after every applied time (the dialog updates its controls);
// CDatabaseBackupTimePickDaily is the daily time, whose listener copies it
// to every weekday.
//
// Thread safety: GUI thread only.

#include <functional>

#include "gui/TimeSelectionTimePick.h"

class CDatabaseBackupTimePick : public CTimeSelectionTimePick {
  Q_OBJECT

 public:
  explicit CDatabaseBackupTimePick(QWidget* parent = nullptr);
  ~CDatabaseBackupTimePick() override;

  void SetListener(std::function<void()> changed) { m_changed = std::move(changed); }
  void OnTimeChanged() override;

 private:
  std::function<void()> m_changed;
};

class CDatabaseBackupTimePickDaily : public CDatabaseBackupTimePick {
  Q_OBJECT

 public:
  explicit CDatabaseBackupTimePickDaily(QWidget* parent = nullptr);
};
