#include "core/dispatcher.h"

namespace korvane {

// The actions arrive with the dispatcher; until then envelopes end here.
void invokeActionMethod(const std::optional<boost::json::object>& /*receiveData*/) {}

}  // namespace korvane
