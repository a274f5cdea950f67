#pragma once
// The framework's own numbered pictures live under ":/gui" in the library.
//
// Thread safety: at start-up on the GUI thread.

inline constexpr const char* kGuiResourcePrefix = ":/gui";
// The administrator's message-box icons, under their own numbers.
inline constexpr const char* kGuiAdministratorResourcePrefix = ":/gui/administrator";

// Adds the framework's pictures to CResourceImages and its menus (the
// column view's header menu) to CCommandResources; calling it again does
// nothing more.
void RegisterGuiResources();
// The same for the administrator's pictures.
void RegisterGuiAdministratorResources();
