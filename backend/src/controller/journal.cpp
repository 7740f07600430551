#include "controller/journal.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <chrono>
#include <cmath>
#include <optional>

#include <zlib.h>

#include "common/log.h"
#include "common/paths.h"
#include "common/text.h"
#include "controller/answer.h"
#include "controller/store_modes.h"
#include "core/json_ascii.h"
#include "platform/local_time.h"

namespace korvane {

namespace json = boost::json;

namespace {

constexpr const char* kSuffix = ".jsonl";
// How much cutPartialLine reads at a time while it looks backwards for a line end.
constexpr size_t kTailChunk = 64 * 1024;
// Offsets a console can hold exactly as a JavaScript number.
constexpr double kLargestOffset = 9007199254740991.0;

// Local time, so a new file starts at local midnight. The buffer needs eight digits and the
// closing zero.
std::string localDate(std::time_t t) {
  const std::tm tm = platform::localTime(t);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  return date;
}

// Checks the form, not the calendar: 20301399 passes and simply has no file. As only digits pass,
// a date taken from a request can add no separator to the path read builds.
bool isDate(std::string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length is tested first, so substr has its eight characters. Files of other names in the
// directory are left alone by tidy and pruneJournal.
bool isDayFileName(std::string_view name) {
  return name.size() == 8 + std::string_view(kSuffix).size() && name.ends_with(kSuffix) && isDate(name.substr(0, 8));
}

// Written out as ASCII ranges because the result of isalnum depends on the locale.
bool isKindCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// A journal answer goes to the log as one line of what it is, not its bytes: a read-back is up
// to 1 MiB, once per console.
Outbound summed(const char* method, std::string bytes, const json::object& value, size_t events,
                const char* error = nullptr) {
  // Gives, for example: readJournal: 2 events, 310 bytes, request "a7".
  std::string summary = std::string(method) + ": ";
  if (error != nullptr) summary += std::string("refused (") + error + "), ";
  summary += std::to_string(events) + (events == 1 ? " event, " : " events, ");
  summary += std::to_string(bytes.size()) + " bytes";
  const json::value* request = value.if_contains("request");
  if (request != nullptr && request->is_string() && request->get_string().size() <= kRequestLimit) {
    // Encoded, so that a line break inside the request is escaped and the log entry stays on one
    // line.
    summary += ", request " + encodeJson(*request);
  }
  return {std::move(bytes), std::move(summary)};
}

std::string encoded(const char* method, json::object value) { return encodeJson(*answer(method, std::move(value))); }

Outbound refused(const char* method, const Status& why, const json::object& value) {
  return summed(method, encodeJson(*refusal(method, why, value)), value, 0, why.step().c_str());
}

// One zlib stream (RFC 1950) of the text, which a page's DecompressionStream("deflate") opens.
// Level 3: a read-back's 9 MB of lines in 74 ms to 0.7 MB here (level 6: 113 ms, 0.56 MB).
std::optional<std::string> zlibCompressed(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 3) != Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string journalFileName(int64_t msSinceEpoch) {
  // Rounds down for times before 1970 too, where plain division rounds towards zero: -1 ms gives
  // (-1 - 999) / 1000 = -1, the second it lies in, not 0. 1999 ms gives 1.
  const int64_t seconds = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : (msSinceEpoch - 999) / 1000;
  return localDate(static_cast<std::time_t>(seconds)) + kSuffix;
}

// Checks the value and builds both forms of the event, the object for the answer and observer and
// the text for the file. The stamp comes from the caller alone: a "ts" sent by a console is
// refused as an unknown member. An empty theme is allowed, an empty kind is not.
Result<JournalLine> journalLineOf(const json::object& value, int64_t ts) {
  if (Status members = checkMembers(value, {"theme", "kind", "data", "request"}); !members.ok()) return members;
  const json::value* theme = value.if_contains("theme");
  if (theme == nullptr) return invalid("\"theme\" is missing");
  if (!theme->is_string()) return invalid("\"theme\" is not text");
  if (theme->get_string().size() > kJournalThemeLimit) return invalid("\"theme\" is longer than 64 bytes");
  const json::value* kind = value.if_contains("kind");
  if (kind == nullptr) return invalid("\"kind\" is missing");
  if (!kind->is_string()) return invalid("\"kind\" is not text");
  const std::string_view word = kind->get_string();
  if (word.empty() || word.size() > kJournalKindLimit || !std::all_of(word.begin(), word.end(), isKindCharacter)) {
    return invalid("\"kind\" is not a word of 1 to 32 letters, digits, '_', '-' or '.'");
  }
  const json::value* data = value.if_contains("data");
  if (data != nullptr && !data->is_object()) return invalid("\"data\" is not an object");

  JournalLine stored;
  // "request" is left out, as it concerns only the answer. "data" is added only when given, so a
  // stored line has no null in its place.
  stored.event = json::object{{"kind", *kind}, {"theme", *theme}, {"ts", ts}};
  if (data != nullptr) stored.event["data"] = *data;
  stored.line = encodeJson(stored.event);
  // Measured on the encoded text, where escapes count at their full length, and without the line
  // end that append adds.
  if (stored.line.size() > kJournalEventLimit) {
    return Status::failure(kJournalTooLarge, "the event takes " + std::to_string(stored.line.size()) +
                                                 " bytes, more than 16384");
  }
  return stored;
}

int64_t systemClockMs() {
  // The system clock, because stamps must name a calendar day; a steady clock has no date. It can
  // be set back, so stamps need not rise from line to line.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Touches no file: the first append opens the day.
Journal::Journal(std::string directory, uint64_t dayLimit, JournalClock clock)
    : directory_(std::move(directory)), clock_(std::move(clock)), dayLimit_(dayLimit) {}

Journal::~Journal() {
  platform::closeFile(file_);
}

void Journal::reset(uint64_t dayLimit) {
  std::lock_guard lock(mutex_);
  platform::closeFile(file_);
  // With no file open the next append goes through openDay, which measures the size afresh.
  file_ = platform::kNoFile;
  dayName_.clear();
  size_ = 0;
  dayLimit_ = dayLimit;
}

// Called with the lock held. The three members that describe the open day are set together at the
// end, so a failure at any step leaves no day open and the next append tries again.
Status Journal::openDay(const std::string& name) {
  platform::closeFile(file_);
  file_ = platform::kNoFile;
  dayName_.clear();
  if (Status made = platform::makeDirectories(directory_, kStoreDirectoryMode); !made.ok()) return made;
  const std::string path = joinPath(directory_, name);
  // A line cut short by a crash must not run into the next one.
  if (platform::pathStatus(path).ok()) {
    // Must come before the size is taken: size_ has to be the end of the last whole line, as
    // append cuts back to it after a failed write.
    if (auto cut = cutPartialLine(path); !cut.ok()) return cut.status();
  }
  auto opened = platform::openForAppend(path, kStoreFileMode);
  if (!opened.ok()) return opened.status();
  auto size = platform::sizeOfOpenFile(opened.value());
  if (!size.ok()) {
    platform::closeFile(opened.value());
    return Status::failure("stat " + path, size.status().reason());
  }
  file_ = opened.value();
  size_ = size.value();
  dayName_ = name;
  return {};
}

// Each refusal before the write leaves the file as it was; size_ and the observer follow only a
// complete write.
Outbound Journal::append(const json::object& value) {
  constexpr const char* kMethod = "appendJournal";
  json::object event;
  {
    std::lock_guard lock(mutex_);
    // Stamped under the lock: the lines of a day stand in the order of their stamps' taking.
    const int64_t ts = clock_();
    auto stored = journalLineOf(value, ts);
    if (!stored.ok()) return refused(kMethod, stored.status(), value);
    const std::string name = journalFileName(ts);
    // Compared for inequality, not for later: a clock set back over midnight reopens the earlier
    // day's file.
    if (file_ == platform::kNoFile || name != dayName_) {
      if (Status opened = openDay(name); !opened.ok()) {
        Error("journal: ", "journal file not opened: [%w]", opened.text());
        return refused(kMethod, Status::failure(kJournalNotStored, opened.text()), value);
      }
    }
    std::string record = std::move(stored.value().line);
    record += '\n';
    // The line end counts too. With a limit of 100 and 90 bytes stored, a record of 10 still fits
    // and one of 11 is refused. A shorter event may still be accepted afterwards.
    if (size_ + record.size() > dayLimit_) {
      return refused(kMethod,
                     Status::failure(kJournalDayFull, "the day's journal " + dayName_ + " is full (" +
                                                          std::to_string(dayLimit_) + " bytes)"),
                     value);
    }
    if (Status written = platform::appendRecord(file_, record); !written.ok()) {
      const std::string path = joinPath(directory_, dayName_);
      Error("journal: ", "journal line not written: [%w]", written.text() + " " + path);
      // Part of the line may be on the disk: cut it, or leave it to the next open to cut.
      if (Status cut = platform::truncateFile(path, size_); !cut.ok()) {
        Error("journal: ", "journal line not cut: [%w]", cut.text());
      }
      // Closed even when the cut worked, so that the next append reopens the day through openDay,
      // which cuts and measures again instead of trusting size_.
      platform::closeFile(file_);
      file_ = platform::kNoFile;
      dayName_.clear();
      return refused(kMethod, Status::failure(kJournalNotStored, written.text()), value);
    }
    size_ += record.size();
    event = std::move(stored.value().event);
    // Under the lock: observers see the events in the order of their lines.
    if (observer_) observer_(event);
  }
  json::object stored{{"event", std::move(event)}, {"success", true}};
  echoRequest(stored, value);
  return summed(kMethod, encoded(kMethod, std::move(stored)), value, 1);
}

Outbound Journal::read(const json::object& value) const {
  constexpr const char* kMethod = "readJournal";
  if (Status members = checkMembers(value, {"date", "deflate", "from", "request"}); !members.ok()) {
    return refused(kMethod, members, value);
  }
  bool deflate = false;
  if (const json::value* given = value.if_contains("deflate")) {
    if (!given->is_bool()) return refused(kMethod, invalid("\"deflate\" is not true or false"), value);
    deflate = given->get_bool();
  }
  std::string date;
  if (const json::value* given = value.if_contains("date")) {
    if (!given->is_string() || !isDate(given->get_string())) {
      return refused(kMethod, invalid("\"date\" is not eight digits YYYYMMDD"), value);
    }
    date = given->get_string();
  } else {
    date = journalFileName(clock_()).substr(0, 8);
  }
  uint64_t from = 0;
  if (const json::value* given = value.if_contains("from")) {
    const double offset = given->is_number() ? given->to_number<double>() : -1;
    if (!(offset >= 0 && offset <= kLargestOffset && std::floor(offset) == offset)) {
      return refused(kMethod, invalid("\"from\" is not a byte offset"), value);
    }
    from = static_cast<uint64_t>(offset);
  }

  const std::string path = joinPath(directory_, date + kSuffix);
  uint64_t size = 0;
  if (platform::pathStatus(path).ok()) {
    auto known = platform::sizeOfFile(path);
    if (!known.ok()) return refused(kMethod, Status::failure(kJournalUnreadable, known.status().text()), value);
    size = known.value();
  }
  if (from > size) return refused(kMethod, invalid("\"from\" is past the end of the day"), value);
  if (from > 0) {
    auto before = platform::readFileRange(path, from - 1, 1);
    if (!before.ok()) return refused(kMethod, Status::failure(kJournalUnreadable, before.status().text()), value);
    if (before.value() != "\n") return refused(kMethod, invalid("\"from\" is not the start of a line"), value);
  }

  json::object reply{{"date", date}, {"events", json::array()}, {"from", from}, {"more", false},
                     {"next", size}, {"success", true}};
  echoRequest(reply, value);
  // What the answer takes besides its events ("next" at its widest, "more" as false).
  const size_t overhead = encoded(kMethod, reply).size();
  const size_t budget = kJournalAnswerLimit > overhead ? kJournalAnswerLimit - overhead : 0;

  // The stored lines go out joined by commas, each checked, never decoded, its characters past
  // ASCII escaped (the page's browser decodes UTF-8 text slowly).
  std::string events;
  size_t count = 0;
  uint64_t next = from;
  bool more = false;
  while (next < size && !more) {
    auto chunk = platform::readFileRange(path, next, kJournalAnswerLimit);
    if (!chunk.ok()) return refused(kMethod, Status::failure(kJournalUnreadable, chunk.status().text()), value);
    const std::string_view text = chunk.value();
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
      const std::string_view line = text.substr(start, end - start);
      // A line that is no event (written by hand, or damaged) is passed over.
      if (const Status checked = checkJsonObject(line); !checked.ok()) {
        Error("journal: ", "journal line skipped: [%w]",
              date + kSuffix + " at byte " + std::to_string(next) + ": " + checked.text());
      } else {
        const size_t mark = events.size();
        if (count > 0) events += ',';
        appendAsciiJson(events, line);
        if (events.size() > budget) {
          events.resize(mark);
          // An event too large for any answer is passed over rather than stopping every read here.
          if (count > 0) {
            more = true;
            break;
          }
        } else {
          ++count;
        }
      }
      next += end + 1 - start;
    }
    if (more) break;
    if (start == 0) {
      // No line end in a whole chunk: a partial last line at the end of the file, or a line longer
      // than any answer, passed over up to its end.
      if (text.size() < kJournalAnswerLimit) break;
      uint64_t scan = next + text.size();
      bool found = false;
      while (scan < size && !found) {
        auto further = platform::readFileRange(path, scan, kJournalAnswerLimit);
        if (!further.ok() || further.value().empty()) break;
        const size_t end = further.value().find('\n');
        found = end != std::string::npos;
        scan += found ? end + 1 : further.value().size();
      }
      if (!found) break;
      next = scan;
      more = true;
    } else if (text.size() < kJournalAnswerLimit) {
      break;  // the chunk reached the end of the file: what is left is a partial last line
    }
  }
  reply["more"] = more;
  reply["next"] = next;
  // Asked for, the events go as one zlib stream of their text in Base64 ("deflated"): a browser
  // takes in a WebSocket's text at a rate per byte (about 65 ms a MB here), and the lines
  // compress about tenfold.
  if (deflate && count > 0) {
    if (std::optional<std::string> compressed = zlibCompressed(events)) {
      reply["deflated"] = base64(*compressed);
      return summed(kMethod, encoded(kMethod, std::move(reply)), value, count);
    }
  }
  std::string bytes = encoded(kMethod, std::move(reply));
  // Keys stand sorted and a string's quotes are escaped, so the first "events":[ is the member's.
  constexpr std::string_view kEvents = "\"events\":[";
  bytes.insert(bytes.find(kEvents) + kEvents.size(), events);
  return summed(kMethod, std::move(bytes), value, count);
}

// Works on every day file, today's included, and takes no lock, so it belongs where no append is
// running. A file that cannot be cut is logged and the rest are still handled.
void Journal::tidy(std::time_t now) {
  auto names = platform::listDirectory(directory_);
  if (!names.ok()) return;  // no journal yet
  for (const std::string& name : names.value()) {
    if (!isDayFileName(name)) continue;
    const std::string path = joinPath(directory_, name);
    // Used only to tell in the log how much was cut.
    auto before = platform::sizeOfFile(path);
    auto after = cutPartialLine(path);
    if (!after.ok()) {
      Error("journal: ", "partial line not cut: [%w]", after.status().text());
    } else if (before.ok() && after.value() != before.value()) {
      Info("journal: ", "cut a partial last line of %d bytes from %s",
           {static_cast<int64_t>(before.value() - after.value()), name});
    }
  }
  pruneJournal(directory_, now);
}

// Returns the file's size after the cut. With 100 bytes and the last line end at byte 79, it keeps
// 80 and cuts 20. A file that ends in a line end is not touched; one without any line end is
// emptied.
Result<uint64_t> cutPartialLine(const std::string& path) {
  auto size = platform::sizeOfFile(path);
  if (!size.ok()) return size.status();
  uint64_t end = size.value();
  // Back from the end, a chunk at a time, to the last line end.
  while (end > 0) {
    // Reads only the stretch not yet searched: for 150000 bytes the first chunk starts at 84464,
    // the next at 18928 and the last at 0, shorter than the others.
    const uint64_t start = end > kTailChunk ? end - kTailChunk : 0;
    auto chunk = platform::readFileRange(path, start, static_cast<size_t>(end - start));
    if (!chunk.ok()) return chunk.status();
    const size_t last = chunk.value().rfind('\n');
    if (last != std::string::npos) {
      end = start + last + 1;
      break;
    }
    end = start;
  }
  if (end != size.value()) {
    if (Status cut = platform::truncateFile(path, end); !cut.ok()) return cut;
  }
  return end;
}

void pruneJournal(const std::string& directory, std::time_t now) {
  auto names = platform::listDirectory(directory);
  if (!names.ok()) return;
  const std::string oldestKept = localDate(now - static_cast<std::time_t>(kJournalKeepDays) * 24 * 3600);
  for (const std::string& name : names.value()) {
    // Dates of eight digits sort as text in calendar order, so no parsing is needed. The day equal
    // to oldestKept stays.
    if (!isDayFileName(name) || name.substr(0, 8) >= oldestKept) continue;
    if (const Status removed = platform::removeFile(joinPath(directory, name)); !removed.ok()) {
      Error("journal: ", "old journal day not removed: [%w]", removed);
    }
  }
}

Journal& journal() {
  // Made on the first call and shared from then on. The root path is read at that moment, so it
  // must be set before anything asks for the journal.
  static Journal theJournal(joinPath(paths().RootPath, "journal"));
  return theJournal;
}

}  // namespace korvane
