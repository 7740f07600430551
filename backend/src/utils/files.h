#pragma once

// config.json's file operations: the platform's byte-exact forms (see platform/files.h).
#include "platform/files.h"

namespace korvane {

using platform::makeDirectories;
using platform::pathStatus;
using platform::readWholeFile;
using platform::removeFile;
using platform::removeStaleTemporary;
using platform::replaceFileAtomically;
using platform::temporaryFileOf;

}  // namespace korvane
