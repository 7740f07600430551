/*
 * Turns JSON text into Boost.JSON values in one forward pass, and takes such values apart again.
 * decodeJson hands the text to a fresh Decoder, whose parse loop asks value() for the next
 * finished value and places it into the innermost container of an explicit stack, closing
 * containers as their brackets arrive. The steps share the read position pos_; a failing step
 * stores its message in error_ and returns false, which its callers pass up to run().
 * decodeEnvelope builds on decodeJson and narrows the outcome to an object or null.
 */
#include <charconv>
#include <vector>

#include "common/text.h"
#include "core/json.h"
#include "core/json_rules.h"

namespace korvane {

namespace json = boost::json;

namespace {

// A JSON text to a value, without recursion: open containers wait on an explicit stack.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : in_(text) {}

  // A Decoder serves for one run: position, stack and error text are not reset afterwards.
  Result<json::value> run() {
    json::value result;
    if (!parse(result)) {
      // Whatever was built so far is freed level by level as well.
      for (Open& open : stack_) releaseJson(std::move(open.container));
      releaseJson(std::move(result));
      return Status::failure("json", error_);
    }
    return result;
  }

 private:
  struct Open {
    json::value container;
    std::string key;  // of the member whose value comes next (objects)
  };

  // The outer loop reads a value, the inner one places it and closes what ends there. For
  // {"a":[1,2]} value() pushes the object with key a, then the array, and returns 1; the comma
  // leads to 2; ']' makes the array the value stored under a; '}' makes the object the value, and
  // with the stack empty only blanks may follow.
  bool parse(json::value& result) {
    for (;;) {
      json::value v;
      if (!value(v)) return false;
      // v is complete: place it into the open containers, closing those that end here.
      for (;;) {
        if (stack_.empty()) {
          skipBlanks();
          if (pos_ != in_.size()) return fail("invalid character after top-level value");
          result = std::move(v);
          return true;
        }
        Open& top = stack_.back();
        if (top.container.is_array()) {
          top.container.get_array().push_back(std::move(v));
        } else {
          top.container.get_object().insert_or_assign(top.key, std::move(v));
        }
        skipBlanks();
        const bool isArray = top.container.is_array();
        // A comma commits to another element: the next round needs a value, and an object a key
        // before it, so [1,] and {"a":1,} are errors.
        if (consume(',')) {
          if (!isArray && !memberKey(top.key)) return false;
          break;  // the next value of this container
        }
        if (!consume(isArray ? ']' : '}')) {
          return fail(isArray ? "expected ',' or ']'" : "expected ',' or '}'");
        }
        // The closed container is now itself a finished value and goes round the inner loop to be
        // placed in its parent. It must be moved out before pop_back, which ends the life of top.
        v = std::move(top.container);
        stack_.pop_back();
      }
    }
  }

  // One complete value into v. Opening brackets on the way are pushed on the stack; v is then
  // the first element of the innermost new container.
  bool value(json::value& v) {
    for (;;) {
      skipBlanks();
      if (pos_ == in_.size()) return fail("unexpected end of JSON input");
      const char c = in_[pos_];
      if (c != '{' && c != '[') break;
      // The stack holds the containers already open, so this test comes before the push. It also
      // counts an empty container: inside kMaxJsonDepth open ones, even [] is refused.
      if (stack_.size() >= kMaxJsonDepth) return fail("nesting too deep");
      ++pos_;
      skipBlanks();
      // Empty containers are finished here and never pushed, because after a push the loop insists
      // on a first element.
      if (consume(c == '{' ? '}' : ']')) {
        if (c == '{')
          v = json::object();
        else
          v = json::array();
        return true;
      }
      stack_.push_back({c == '{' ? json::value(json::object()) : json::value(json::array()), {}});
      // The key is read as soon as the object is opened, so that an object on the stack has its
      // key ready when parse places the value.
      if (c == '{' && !memberKey(stack_.back().key)) return false;
    }
    const char c = in_[pos_];
    if (c == '"') {
      std::string s;
      if (!string(s)) return false;
      v = json::string(s);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(v);
    // Only the prefix is compared. In truex the word true is accepted here, and parse then rejects
    // the x that follows it.
    for (const auto& [word, literal] : {std::pair{"true", json::value(true)}, std::pair{"false", json::value(false)},
                                        std::pair{"null", json::value(nullptr)}}) {
      const std::string_view w(word);
      if (in_.substr(pos_, w.size()) == w) {
        pos_ += w.size();
        v = literal;
        return true;
      }
    }
    return fail(std::string("invalid character '") + printable(c) + "' looking for beginning of value");
  }

  // A member's key and its colon.
  bool memberKey(std::string& key) {
    skipBlanks();
    if (pos_ == in_.size() || in_[pos_] != '"') return fail("expected a string key");
    key.clear();
    if (!string(key)) return false;
    skipBlanks();
    if (!consume(':')) return fail("expected ':' after object key");
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      const size_t run = in_.find_first_of("\"\\", pos_);
      if (run == std::string_view::npos) return fail("unexpected end of JSON input in string");
      // Raw control characters must be escaped in JSON. The position is moved to the offending
      // byte first, so that the error offset names it and not the start of the run.
      for (size_t i = pos_; i < run; ++i) {
        if (static_cast<unsigned char>(in_[i]) < 0x20) {
          pos_ = i;
          return fail("invalid control character in string");
        }
      }
      out.append(in_.substr(pos_, run - pos_));
      pos_ = run + 1;
      if (in_[run] == '"') return true;
      if (!escape(out)) return false;
    }
  }

  bool escape(std::string& out) {
    if (pos_ == in_.size()) return fail("unexpected end of JSON input in string");
    const char c = in_[pos_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape in string");
    }
    uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate pairs only with a low one right after it; alone it stands for U+FFFD.
      uint32_t low = 0;
      const size_t mark = pos_;
      if (in_.substr(pos_, 2) == "\\u") {
        pos_ += 2;
        if (!hex4(low)) return false;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          return true;
        }
        pos_ = mark;  // the next escape is read on its own
      }
      appendUtf8(out, kReplacementCharacter);
      return true;
    }
    appendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? kReplacementCharacter : unit);
    return true;
  }

  bool hex4(uint32_t& unit) {
    if (in_.size() - pos_ < 4) return fail("unexpected end of JSON input in \\u escape");
    const auto [ptr, ec] = std::from_chars(in_.data() + pos_, in_.data() + pos_ + 4, unit, 16);
    // from_chars stops quietly at the first character that is no hex digit, so 12G4 would pass as
    // 0x12 without the check of ptr.
    if (ec != std::errc() || ptr != in_.data() + pos_ + 4) return fail("invalid \\u escape");
    pos_ += 4;
    return true;
  }

  // The JSON grammar is walked first, since from_chars alone would also take forms such as "1." or
  // "inf". After a leading 0 no more digits are read, so 01 leaves the 1 behind for parse to
  // reject.
  bool number(json::value& v) {
    const size_t start = pos_;
    consume('-');
    if (consume('0')) {
    } else if (!digits()) {
      return fail("invalid number");
    }
    if (consume('.') && !digits()) return fail("invalid number: no digits after '.'");
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!digits()) return fail("invalid number: no digits in exponent");
    }
    const std::string_view text = in_.substr(start, pos_ - start);
    double d = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // from_chars reports the same error for too large and too small and leaves d unchanged, so
      // the text itself must tell 1e400, an error, from 1e-400, a zero.
      if (numberOverflows(text)) {
        pos_ = start;
        return fail("number " + std::string(text.substr(0, 64)) + " is out of range");
      }
      d = text.front() == '-' ? -0.0 : 0.0;  // too small: it rounds to zero
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
      return fail("invalid number");
    }
    v = d;
    return true;
  }

  bool digits() {
    const size_t start = pos_;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool consume(char c) {
    if (pos_ < in_.size() && in_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skipBlanks() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  static std::string printable(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) return std::string(1, c);
    std::string text = "\\x";
    appendHexByte(text, b);
    return text;
  }

  // The offset is pos_ at the time of the call, counted in bytes from 0; a caller that means an
  // earlier place sets pos_ back first. The result is false so that callers can return it
  // directly.
  bool fail(std::string what) {
    error_ = std::move(what) + " (offset " + std::to_string(pos_) + ")";
    return false;
  }

  // A view only: the text must stay alive during run(). The decoded strings are copies and do not
  // refer to it.
  std::string_view in_;
  size_t pos_ = 0;
  std::vector<Open> stack_;
  std::string error_;
};

// Names a kind for the error text of decodeEnvelope, which has dealt with null and objects before;
// both would come out as "number" here.
const char* kindName(json::kind k) {
  switch (k) {
    case json::kind::array: return "array";
    case json::kind::string: return "string";
    case json::kind::bool_: return "bool";
    default: return "number";
  }
}

}  // namespace

Result<json::value> decodeJson(std::string_view text) {
  return Decoder(text).run();
}

Result<Envelope> decodeEnvelope(std::string_view payload) {
  Result<json::value> decoded = decodeJson(payload);
  if (!decoded.ok()) return decoded.status();
  json::value& v = decoded.value();
  if (v.is_null()) return Envelope();
  if (!v.is_object()) {
    // The kind is taken before the release, because a moved-from value is null. The payload [1]
    // gives "cannot decode array into an object".
    const std::string kind = kindName(v.kind());
    releaseJson(std::move(v));
    return Status::failure("json", "cannot decode " + kind + " into an object");
  }
  return Envelope(std::move(v.get_object()));
}

// The list on the heap stands in for the call stack. For [[1],{"a":[]}] the first pass moves both
// inner containers to the list and frees an outer array that holds only nulls; later passes do the
// same for each of them.
void releaseJson(json::value&& value) {
  std::vector<json::value> pending;
  pending.push_back(std::move(value));
  while (!pending.empty()) {
    json::value v = std::move(pending.back());
    pending.pop_back();
    // Move the nested containers out, so that v itself is freed one level deep.
    const auto takeNested = [&](json::value& child) {
      if (child.is_array() || child.is_object()) pending.push_back(std::move(child));
    };
    if (v.is_array()) {
      for (json::value& e : v.get_array()) takeNested(e);
    } else if (v.is_object()) {
      for (auto& m : v.get_object()) takeNested(m.value());
    }
  }
}

}  // namespace korvane
