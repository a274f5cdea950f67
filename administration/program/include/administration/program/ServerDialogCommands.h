#pragma once
// The system view's server dialogs: InstallServerDialogCommands puts the
// server commands (4002, 4014, 4004 on a connection point server; 4003,
// 4015, 4007 and 4049 on a data server) into the view's
// command table, keeping each command's rule; the helpers are what those
// dialogs share.
//
// Thread safety: GUI thread only.

#include <QRect>
#include <cstdint>

#include "foundation/CoreString.h"

class CMainFrame;
class CStaticField;
class CSystemView;
class QPushButton;
class QWidget;

void InstallServerDialogCommands(CSystemView& view);
// The database commands (4005 create, 4016 edit, 4010 properties, 4008
// backup, 4011 restore, 4009 integrity analysis); InstallServerDialogCommands
// installs them too.
void InstallDatabaseDialogCommands(CSystemView& view);


// String id formatted with value, shown over owner through frame; 0
// without a frame.
int ShowServerDialogMessage(CMainFrame* frame, QWidget* owner, int32_t id, const CCoreString& value, uint32_t type);

// field shows text whole on one line, never cut short with "...".
void ShowWholeText(CStaticField& field, const CCoreString& text);

// The run time from startTime to now (both FILETIMEs): "HH:MM:SS", after
// "1 day  " or "N days  " once a day has passed; empty when now is not
// after startTime.
[[nodiscard]] CCoreString FormatRunTime(uint64_t startTime, uint64_t now);
