#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_keys.h"
#include "display/display_rooms.h"
#include "display/refusal_log.h"
#include "platform/status.h"

namespace korvane {

inline constexpr size_t kMaxKeyedDisplays = 32;
inline constexpr size_t kMaxUnkeyedConnections = 64;
inline constexpr size_t kMaxConnectionsPerAddress = 4;

// The display page's files by exact name relative to the console build ("display.html").
using DisplayFiles = std::function<Result<std::string>(std::string_view name)>;

class DisplayHub;

// A display connection as the hub sees it.
class DisplayMember {
 public:
  virtual ~DisplayMember() = default;
  // Replaces what is waiting to be written with this state (each state is whole: only the
  // latest one matters).
  virtual void send(std::shared_ptr<const std::string> state) = 0;
  virtual void close() = 0;
};

// One admitted connection's place in the bounds, given back when it ends.
class Admission {
 public:
  Admission(std::shared_ptr<DisplayHub> hub, std::string address);
  Admission(Admission&& other) noexcept;
  Admission& operator=(Admission&&) = delete;
  ~Admission();

  const std::string& address() const { return address_; }
  bool keyed() const { return keyed_; }

 private:
  friend class DisplayHub;
  std::shared_ptr<DisplayHub> hub_;
  std::string address_;
  bool keyed_ = false;
};

// The display channel's shared state, on the I/O thread: the bounds on connections, the keyed
// displays of each room, and each room's display state. It never touches a socket.
class DisplayHub : public std::enable_shared_from_this<DisplayHub> {
 public:
  DisplayHub(DisplayKeys& keys, DisplayFiles files);

  // A new connection from address, or nothing when a bound is reached (logged).
  std::optional<Admission> admit(const std::string& address);
  // Counts the admission as a keyed display; false when kMaxKeyedDisplays are connected.
  bool promote(Admission& admission);

  // Registers a keyed display of room that used key, and sends it the room's state.
  void join(const std::shared_ptr<DisplayMember>& member, const std::string& room, const std::string& key,
            bool network);
  void leave(const DisplayMember* member);

  // A stored journal event: the displays of its room get the new state when it changed.
  void stored(const boost::json::object& event);
  // The room settings as saved: the displays of each room whose state changed get it.
  void settingsSaved(const std::string& shopName, const std::map<std::string, DisplaySettings>& rooms);
  // Closes the room's displays whose key is no longer the room's.
  void cutOffStale(const std::string& room);
  // Closes every display that came through the shop network's listener.
  void cutOffNetwork();
  // Closes every display.
  void closeAll();

  // One refusal, logged at most once a minute per address.
  void refuse(const std::string& address, const std::string& reason);

  DisplayKeys& keys() { return keys_; }
  const DisplayFiles& files() const { return files_; }

 private:
  friend class Admission;
  void release(const Admission& admission);
  std::shared_ptr<const std::string> stateOf(const std::string& room) const;
  // Sends the room's new state to its displays (none: to every display).
  void sendState(const std::optional<std::string>& room);

  struct Joined {
    std::shared_ptr<DisplayMember> member;
    std::string room;
    std::string key;
    bool network = false;
  };

  DisplayKeys& keys_;
  DisplayFiles files_;
  DisplayRooms rooms_;
  RefusalLog refusals_;
  size_t keyed_ = 0;
  size_t unkeyed_ = 0;
  bool closed_ = false;  // after closeAll: no display joins any more
  std::map<std::string, size_t> perAddress_;
  std::vector<Joined> joined_;
};

}  // namespace korvane
