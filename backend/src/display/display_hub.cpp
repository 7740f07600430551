/*
 * Counts display connections against fixed bounds, lists the keyed displays and passes room states
 * on to them. A connection gets an Admission from admit(), promote() moves it from the unkeyed to
 * the keyed count, join() lists its display, and the Admission's destructor gives the place back
 * through release(). Stored events and saved settings go into rooms_, whose answer decides whether
 * joined displays are sent a new state. The counters, joined_ and rooms_ have no lock, so calls
 * must stay on one thread.
 */
#include "display/display_hub.h"

#include <algorithm>
#include <chrono>

#include "common/log.h"

namespace korvane {

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Admission::Admission(std::shared_ptr<DisplayHub> hub, std::string address)
    : hub_(std::move(hub)), address_(std::move(address)) {}

// The move empties other.hub_, so the moved-from object's destructor skips release() and the place
// is given back once.
Admission::Admission(Admission&& other) noexcept
    : hub_(std::move(other.hub_)), address_(std::move(other.address_)), keyed_(other.keyed_) {}

Admission::~Admission() {
  if (hub_) hub_->release(*this);
}

DisplayHub::DisplayHub(DisplayKeys& keys, DisplayFiles files)
    : keys_(keys),
      files_(std::move(files)),
      refusals_([](const std::string& line) { Error("display: ", "拒绝显示连接: [%w]", line); }) {}

std::optional<Admission> DisplayHub::admit(const std::string& address) {
  if (unkeyed_ >= kMaxUnkeyedConnections) {
    refuse(address, "too many connections without a key");
    return std::nullopt;
  }
  // A new address starts at 0 here. Keyed connections stay in this count, since promote() leaves
  // it alone: with four open, keyed or not, a fifth finds 4 and is refused.
  size_t& fromAddress = perAddress_[address];
  if (fromAddress >= kMaxConnectionsPerAddress) {
    refuse(address, "too many connections from this address");
    return std::nullopt;
  }
  ++fromAddress;
  ++unkeyed_;
  return Admission(shared_from_this(), address);
}

bool DisplayHub::promote(Admission& admission) {
  if (admission.keyed_) return true;
  if (keyed_ >= kMaxKeyedDisplays) return false;
  admission.keyed_ = true;
  --unkeyed_;
  ++keyed_;
  return true;
}

void DisplayHub::release(const Admission& admission) {
  --(admission.keyed_ ? keyed_ : unkeyed_);
  const auto found = perAddress_.find(admission.address_);
  // Dropped at zero, so the map doesn't keep every address ever seen.
  if (found != perAddress_.end() && --found->second == 0) perAddress_.erase(found);
}

void DisplayHub::join(const std::shared_ptr<DisplayMember>& member, const std::string& room,
                      const std::string& key, bool network) {
  // A display whose handshake ended after the listener closed is closed, not kept.
  if (closed_) {
    member->close();
    return;
  }
  joined_.push_back({member, room, key, network});
  member->send(stateOf(room));
}

void DisplayHub::leave(const DisplayMember* member) {
  std::erase_if(joined_, [member](const Joined& j) { return j.member.get() == member; });
}

void DisplayHub::stored(const boost::json::object& event) {
  if (!rooms_.apply(event)) return;
  // apply() returns true only for an event whose theme is a string, so at() and get_string() can't
  // throw here.
  sendState(std::string(event.at("theme").get_string()));
}

void DisplayHub::settingsSaved(const std::string& shopName,
                               const std::map<std::string, DisplaySettings>& rooms) {
  if (rooms_.setShopName(shopName)) {
    // The shop name is part of every room's state, so all settings are stored first and each
    // display gets one state instead of two.
    for (const auto& [room, settings] : rooms) rooms_.setSettings(room, settings);
    sendState(std::nullopt);
    return;
  }
  for (const auto& [room, settings] : rooms) {
    if (rooms_.setSettings(room, settings)) sendState(room);
  }
}

void DisplayHub::sendState(const std::optional<std::string>& room) {
  // Encoded once per room for all of its displays.
  std::map<std::string, std::shared_ptr<const std::string>> states;
  for (const Joined& j : joined_) {
    if (room && j.room != *room) continue;
    // Null for a room's first display: three displays in one room and one in another cost two
    // encodings.
    auto& state = states[j.room];
    if (!state) state = stateOf(j.room);
    j.member->send(state);
  }
}

void DisplayHub::cutOffStale(const std::string& room) {
  std::vector<std::shared_ptr<DisplayMember>> stale;
  for (const Joined& j : joined_) {
    // A replaced key belongs to no room, and the resulting nullopt differs from room; displays on
    // the current key stay.
    if (j.room == room && keys_.roomOf(j.key) != room) stale.push_back(j.member);
  }
  // close() leaves the hub: the list is not walked while it changes.
  for (const auto& member : stale) member->close();
}

void DisplayHub::cutOffNetwork() {
  std::vector<std::shared_ptr<DisplayMember>> network;
  for (const Joined& j : joined_) {
    if (j.network) network.push_back(j.member);
  }
  for (const auto& member : network) member->close();
}

void DisplayHub::closeAll() {
  // The listener is closing: the hub lets go of its displays at once (each holds itself while
  // its close runs), so that a display and the hub never keep each other alive after the end.
  closed_ = true;
  std::vector<Joined> all;
  // A leave() during the walk finds joined_ empty and can't disturb all.
  all.swap(joined_);
  for (const Joined& j : all) j.member->close();
}

void DisplayHub::refuse(const std::string& address, const std::string& reason) {
  refusals_.refuse(address, reason);
}

std::shared_ptr<const std::string> DisplayHub::stateOf(const std::string& room) const {
  return std::make_shared<const std::string>(rooms_.stateOf(room, nowMs()));
}

}  // namespace korvane
