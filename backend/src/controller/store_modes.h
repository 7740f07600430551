#pragma once

#include "platform/files.h"

namespace korvane {

// The modes of the folders and files the controller keeps in the data directory (the journal's
// days, the room settings).
inline constexpr platform::FileMode kStoreDirectoryMode = 0766;
inline constexpr platform::FileMode kStoreFileMode = 0666;

}  // namespace korvane
