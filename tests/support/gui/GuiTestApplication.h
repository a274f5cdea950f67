#pragma once
// The set-up of every GUI test process: Qt's offscreen platform (unless
// QV_GUI_TEST_PLATFORM names another, for a person watching), no scale
// factors or font resolution from the environment, a private runtime
// folder and private user and system data folders, and the programs' fixed
// look. The main of every GUI test executable uses it and gives each test a
// fresh CTestGuiEnvironment; benchmarks call EnsureGuiTestApplication.
//
// Thread safety: the main thread, at start-up.

// Sets the environment, makes the application object and applies the look.
// False, with a message naming fonts-dejavu-core on standard error, when
// DejaVu Sans does not resolve or the screen's pixel ratio is not 1.
// REQUIRES: called once, before any other Qt call; argc and argv outlive
// the process's use of Qt.
[[nodiscard]] bool StartGuiTestApplication(int& argc, char** argv);

// Deletes every window and the application object; the main calls it
// before it returns.
void StopGuiTestApplication();

// The same for programs without a main of their own choosing (benchmarks):
// makes the application object at the first call and leaves it to the
// process's end (at exit only its private folders are removed); exits 2
// when the check fails.
void EnsureGuiTestApplication();

// The start and the end of one test: a fresh CTestGuiEnvironment installed;
// at the end, expected prompts never shown fail the test, every top-level
// window is deleted and posted calls are dropped.
void BeginGuiTest();
void EndGuiTest();
