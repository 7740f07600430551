#pragma once
// The actions that show a room's display on this PC, and those that tell the console what the
// PC offers: its screens for a display window, its IPv4 addresses for the shop network.

#include <boost/json/object.hpp>
#include <vector>

#include "core/answer.h"
#include "platform/interfaces.h"

namespace korvane {

class DisplayServer;

// "readInterfaces" {"request"?}: {"interfaces": [{"address", "name", "prefixLength"}, ...],
// "request"?, "success": true}, every IPv4 address of listed outside 127.0.0.0/8, in its order.
Answer readInterfaces(const std::vector<platform::InterfaceAddress>& listed, const boost::json::object& value);

// "readScreens" {"request"?}: {"open": [room, ...], "screens": [{"height", "name", "primary",
// "width", "x", "y"}, ...], "request"?, "success": true}.
// "openDisplayWindow" {"room", "screen", "name"?, "request"?}: the room's display, full screen on
// the screen named (the primary one when it is gone), titled with the room's name (its id when
// none); {"open", "room", "screen": where it went, "request"?, "success": true}.
// "closeDisplayWindow" {"room", "request"?}: {"open", "room", "request"?, "success": true}.
// Refusals: "invalid", "noWindow" (no desktop window on this PC), "notOpened" (the window host
// failed), "notStored" (the room's key could not be stored). No answer carries a key.
Answer readScreens(const boost::json::object& value);
Answer openDisplayWindow(DisplayServer& display, const boost::json::object& value);
Answer closeDisplayWindow(const boost::json::object& value);

}  // namespace korvane
