#pragma once

#include <QString>
#include <string>

namespace korvane {

// The backend's UTF-8 text as Qt's.
inline QString qtext(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace korvane
