#pragma once

#include <boost/json/object.hpp>

#include "core/answer.h"

namespace korvane {

class DisplayServer;
class Journal;
class RoomSettingsStore;

// Gives the displays today's events so far, then each event as the journal stores it. Before the
// first append.
void connectDisplays(DisplayServer& display, Journal& journal);

// Gives the displays the current shop's room settings and puts the shop network listener where
// they say, now and after every save. After the display listener's loopback listen.
void followRoomSettings(DisplayServer& display, RoomSettingsStore& store);

// "readDisplayKeys" {"rooms": [room, ...], "request"?}: each room's display address with its key
// (a key is made for a room that has none).
// "renewDisplayKey" {"room": room, "request"?}: a new key for the room; the displays that used
// the old one are cut off. Both answer {"displays": [{"address", "key", "room"}, ...], "request"?,
// "success": true}, or {"error": "invalid" | "notStored", "message", "request"?, "success": false}.
// An answer with keys goes to the log as its method and size alone.
Answer readDisplayKeys(DisplayServer& display, const boost::json::object& value);
Answer renewDisplayKey(DisplayServer& display, const boost::json::object& value);

}  // namespace korvane
