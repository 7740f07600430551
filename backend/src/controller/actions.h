#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "core/json.h"
#include "platform/status.h"

namespace korvane {

class DisplayServer;
class UdpLink;

// The actions a console can ask for. Each takes the envelope's "value" where it needs one and
// gives its answer envelope, or nothing. HeartCheck and ForwardData send through the link.
struct Action {
  UdpLink& link;
  // The room displays' listener, whose keys the display actions read and renew (none: they
  // give no answer).
  DisplayServer* display = nullptr;

  Envelope InitWebSocket();
  Envelope InitConfig(const boost::json::object& value);
  Envelope ClearConfig();
  void OpenConfigDir();
  void TargetDevTool();
  Envelope HeartCheck(const boost::json::object& value);
  void ForwardData(const boost::json::object& value);
};

// The stored configuration's text; a failure is logged here already.
Result<std::string> ReadFile();

}  // namespace korvane
