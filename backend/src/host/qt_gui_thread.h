#pragma once

#include <functional>
#include <string>

namespace korvane {

// Runs fn on the Qt GUI thread and gives its result (the empty text: done), waiting at most 5 s;
// the actions call from their worker threads.
std::string onGuiThread(const std::function<std::string()>& fn);

}  // namespace korvane
