#pragma once

namespace korvane::platform {

// What the user's session offers the window host.

// Whether windows can be shown: Linux needs DISPLAY or WAYLAND_DISPLAY; a Windows session always
// has its desktop.
bool hasDesktop();

// Whether the process runs as the superuser (Linux root, for which Chromium refuses its sandbox).
// Windows: never (the engine's sandbox works for administrators).
bool runsAsSuperuser();

}  // namespace korvane::platform
