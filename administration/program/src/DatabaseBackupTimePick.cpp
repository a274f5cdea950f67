/*
 * Passes a time change on to the callback held in m_changed, and does nothing while no callback is
 * set.
 */
#include "administration/program/DatabaseBackupTimePick.h"

CDatabaseBackupTimePick::CDatabaseBackupTimePick(QWidget* parent) : CTimeSelectionTimePick(parent) {}

CDatabaseBackupTimePick::~CDatabaseBackupTimePick() = default;

void CDatabaseBackupTimePick::OnTimeChanged() {
  if (m_changed) {
    m_changed();
  }
}

CDatabaseBackupTimePickDaily::CDatabaseBackupTimePickDaily(QWidget* parent) : CDatabaseBackupTimePick(parent) {}
