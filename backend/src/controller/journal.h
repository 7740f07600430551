#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "core/answer.h"
#include "core/json.h"
#include "platform/files.h"
#include "platform/status.h"

namespace korvane {

// The shop's journal: what happened and when, one JSON Lines file per local day,
// <data dir>/journal/<YYYYMMDD>.jsonl. Each line is one event, compact with its keys sorted:
// {"data":{...},"kind":"...","theme":"...","ts":<ms since the epoch>} ("data" only when given).
// Files only grow; a byte offset in a day's file therefore names a place to continue reading.

inline constexpr uint64_t kJournalDayLimit = 64ULL << 20;  // bytes in one day's file
inline constexpr size_t kJournalEventLimit = 16 * 1024;    // bytes of one stored line, line end excluded
inline constexpr size_t kJournalAnswerLimit = 4 << 20;     // bytes of one read answer's envelope
inline constexpr int kJournalKeepDays = 365;
inline constexpr size_t kJournalThemeLimit = 64;  // bytes of "theme" and of "request"
inline constexpr size_t kJournalKindLimit = 32;

// Why an append or a read was refused: the "error" of the answer.
inline constexpr const char* kJournalInvalid = "invalid";     // not the form below; nothing written
inline constexpr const char* kJournalTooLarge = "tooLarge";   // the line would pass kJournalEventLimit
inline constexpr const char* kJournalDayFull = "dayFull";     // the day's file would pass kJournalDayLimit
inline constexpr const char* kJournalNotStored = "notStored"; // the disk refused; nothing kept
inline constexpr const char* kJournalUnreadable = "unreadable"; // the day's file could not be read

// The day file of a moment: the local date as YYYYMMDD plus ".jsonl".
std::string journalFileName(int64_t msSinceEpoch);

// A valid append value becomes its stored line (without the line end), else why not.
//   {"theme": text of at most 64 bytes ("" for the whole shop), "kind": a word of 1 to 32
//    letters, digits, '_', '-' or '.', "data": an object (optional), "request": text of at most
//    64 bytes (optional, echoed in the answer, not stored)}; no other member.
struct JournalLine {
  boost::json::object event;
  std::string line;
};
Result<JournalLine> journalLineOf(const boost::json::object& value, int64_t ts);

// The time the journal stamps events with and takes "today" from: ms since the epoch.
using JournalClock = std::function<int64_t()>;
int64_t systemClockMs();

class Journal {
 public:
  explicit Journal(std::string directory, uint64_t dayLimit = kJournalDayLimit, JournalClock clock = systemClockMs);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // "appendJournal": stores one event, stamped now, in the day's file with one write. The answer
  // carries the stored event, or why nothing was written. Answers are encoded here, with the
  // line the channel logs in their place.
  Outbound append(const boost::json::object& value);
  // Called with each event once its line is written, in the order of the lines, from the thread
  // that appended it (set before the first append).
  void setObserver(std::function<void(const boost::json::object& event)> observer) {
    observer_ = std::move(observer);
  }
  // "readJournal": {"date": "YYYYMMDD" (default today), "from": byte offset (default 0),
  // "request": text (optional)}. Gives the events of whole lines from there on, an answer of at
  // most kJournalAnswerLimit bytes, with "next" (where to continue) and "more" (true when the
  // bound stopped it; false when it reached the end of the complete lines). The stored lines are
  // sent as they are; one that is no JSON object is skipped with a log line.
  Outbound read(const boost::json::object& value) const;

  // At start, by the one instance that runs: cuts every day file's partial last line (a crash
  // during a write) and removes the days older than kJournalKeepDays.
  void tidy(std::time_t now);

  // Closes the open day file; the next append opens it again (tests set a smaller bound here).
  void reset(uint64_t dayLimit = kJournalDayLimit);
  const std::string& directory() const { return directory_; }

 private:
  Status openDay(const std::string& name);

  const std::string directory_;
  const JournalClock clock_;
  std::mutex mutex_;  // one append at a time: the order of lines and the bound
  uint64_t dayLimit_;
  std::string dayName_;  // the open file's name
  platform::FileHandle file_ = platform::kNoFile;
  uint64_t size_ = 0;  // bytes in the open file
  std::function<void(const boost::json::object& event)> observer_;
};

// The process's journal under the data directory.
Journal& journal();

// Cuts a partial last line off the file at path; the size it has afterwards.
Result<uint64_t> cutPartialLine(const std::string& path);
// Removes the day files (YYYYMMDD.jsonl) dated before the local day kJournalKeepDays before now.
void pruneJournal(const std::string& directory, std::time_t now);

}  // namespace korvane
