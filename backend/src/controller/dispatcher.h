#pragma once

#include "controller/actions.h"
#include "core/answer.h"
#include "core/json.h"

namespace korvane {

// Runs the action an inbound envelope names and gives its answer, which the caller broadcasts
// (none for the silent actions and for dropped messages).
Answer invokeActionMethod(Action& action, const Envelope& receiveData);

// True for the actions that may block their caller (files, the window, child processes): the
// channel runs them on a worker thread.
bool actionBlocks(const Envelope& receiveData);

}  // namespace korvane
