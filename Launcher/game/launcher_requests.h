#pragma once

#include <string>

class LauncherModel;

// Any thread: the worker pauses the downloads, or resumes them when paused.
void TogglePauseDownloads();

// A task for the UI thread: applies a language change. Nothing happens when |language| is already
// the UI's language; otherwise the UI switches to it (fonts, strings), the common configuration is
// read again, and the main window hears kMsgConfigReloaded when that worked.
void SwitchLanguageTask(const std::wstring& language, LauncherModel& model);
