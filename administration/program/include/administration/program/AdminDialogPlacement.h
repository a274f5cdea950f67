#pragma once
// The size and position of an administrator list dialog in a
// window-position option of the administrator's options (the current
// section, so kept per administrator).
//
// Thread safety: GUI thread only.

#include <cstdint>

class CAdminResizableDialog;

// Moves dialog to the stored place; false, dialog unchanged, without a
// frame or a stored position of positive size.
bool RestoreAdminDialogPlacement(CAdminResizableDialog& dialog, int32_t optionId);
// Stores the dialog's place unless it is minimised; false without a frame.
bool SaveAdminDialogPlacement(const CAdminResizableDialog& dialog, int32_t optionId);
