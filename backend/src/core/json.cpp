/*
 * Turns JSON text into boost::json values and back. Decoding, encoding and freeing each keep their
 * open containers on a heap stack, so nesting depth does not use up the call stack. Decoding
 * builds a value bottom up and stops at the first error with its offset. Encoding sorts object
 * keys and writes numbers with the fewest digits that read back, so equal values give equal text.
 */
#include "core/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace korvane {

namespace json = boost::json;

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// cp must be a code point up to 0x10FFFF and no surrogate; escape sees to both. U+20AC takes the
// third branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, which is E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether a number that from_chars found out of range was too large (rather than too small):
// the decimal exponent of its first significant digit, from the validated JSON number text.
bool overflows(std::string_view number) {
  // from_chars reports too large and too small with the same error code, so the text has to tell
  // them apart. "1e400" gives 1 - 1 + 400 = 400, an overflow; "1e-400" gives -400, which is not.
  if (number.front() == '-') number.remove_prefix(1);
  const size_t ePos = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, ePos);
  long long exponent = 0;
  if (ePos != std::string_view::npos) {
    std::string_view digits = number.substr(ePos + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    for (const char c : digits) {
      // Without the cap, a long exponent would overflow the long long itself.
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);  // saturates; only the sign matters
    }
    if (negative) exponent = -exponent;
  }
  const size_t point = mantissa.find('.');
  const std::string_view integer = mantissa.substr(0, point);
  // JSON allows no leading zeros, so an integer part other than "0" starts with the first
  // significant digit.
  if (integer != "0") return static_cast<long long>(integer.size()) - 1 + exponent > 0;
  const std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  const size_t first = fraction.find_first_not_of('0');
  // "0.0001e400" has three zeros first: -3 - 1 + 400 = 396, an overflow. A significant digit is
  // always found, since a plain zero is never out of range.
  return -static_cast<long long>(first) - 1 + exponent > 0;
}

// A JSON text to a value, without recursion: open containers wait on an explicit stack.
class Decoder {
 public:
  // Only a view is kept, so the text must outlive the decoder.
  explicit Decoder(std::string_view text) : in_(text) {}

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
  // A container whose closing bracket has not been read yet.
  struct Open {
    json::value container;
    std::string key;  // of the member whose value comes next (objects)
  };

  bool parse(json::value& result) {
    // For [1,{"a":2}] the first round opens the array and yields 1. The second opens the object
    // and yields 2; the inner loop then puts 2 into the object, closes it, puts it into the array,
    // closes that and finds the stack empty.
    for (;;) {
      json::value v;
      if (!value(v)) return false;
      // v is complete: place it into the open containers, closing those that end here.
      for (;;) {
        if (stack_.empty()) {
          skipBlanks();
          // Anything but blanks after the value is refused, so "1 2" fails here.
          if (pos_ != in_.size()) return fail("invalid character after top-level value");
          result = std::move(v);
          return true;
        }
        Open& top = stack_.back();
        if (top.container.is_array()) {
          top.container.get_array().push_back(std::move(v));
        } else {
          // A repeated key keeps its last value: {"a":1,"a":2} gives 2.
          top.container.get_object().insert_or_assign(top.key, std::move(v));
        }
        skipBlanks();
        const bool isArray = top.container.is_array();
        if (consume(',')) {
          // In an object a comma must be followed by another key, so {"a":1,} fails here. [1,]
          // fails in value, which finds ']' where a value should start.
          if (!isArray && !memberKey(top.key)) return false;
          break;  // the next value of this container
        }
        if (!consume(isArray ? ']' : '}')) {
          return fail(isArray ? "expected ',' or ']'" : "expected ',' or '}'");
        }
        // Taken out before the pop, which destroys top. The closed container is now the finished
        // value, and the loop places it into its own parent.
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
      // Checked before the bracket is consumed, so the stack never holds more than kMaxJsonDepth
      // containers and the offset points at the bracket.
      if (stack_.size() >= kMaxJsonDepth) return fail("nesting too deep");
      ++pos_;
      skipBlanks();
      // An empty container is complete at once and never goes on the stack.
      if (consume(c == '{' ? '}' : ']')) {
        if (c == '{')
          v = json::object();
        else
          v = json::array();
        return true;
      }
      stack_.push_back({c == '{' ? json::value(json::object()) : json::value(json::array()), {}});
      // An object needs its first key before its first value can be read; later keys are read
      // after the commas in parse.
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
    for (const auto& [word, literal] : {std::pair{"true", json::value(true)}, std::pair{"false", json::value(false)},
                                        std::pair{"null", json::value(nullptr)}}) {
      const std::string_view w(word);
      // The text after the word is not looked at here: "nullx" matches null, and the caller then
      // refuses the x.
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
    // The same string serves every member of the object, and string appends, so the previous key
    // has to go first.
    key.clear();
    if (!string(key)) return false;
    skipBlanks();
    if (!consume(':')) return fail("expected ':' after object key");
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      // Copies whole runs up to the next quote or backslash. Bytes from 0x80 up are taken as they
      // come; appendJsonString replaces malformed ones when it writes.
      const size_t run = in_.find_first_of("\"\\", pos_);
      if (run == std::string_view::npos) return fail("unexpected end of JSON input in string");
      for (size_t i = pos_; i < run; ++i) {
        if (static_cast<unsigned char>(in_[i]) < 0x20) {
          // Moved to the offending byte so that the error names its offset.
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
    // A low surrogate that comes first has no partner and is replaced as well.
    appendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? kReplacementCharacter : unit);
    return true;
  }

  bool hex4(uint32_t& unit) {
    // pos_ never passes the end of the text, so the subtraction cannot wrap.
    if (in_.size() - pos_ < 4) return fail("unexpected end of JSON input in \\u escape");
    const auto [ptr, ec] = std::from_chars(in_.data() + pos_, in_.data() + pos_ + 4, unit, 16);
    // from_chars stops at the first character that is no hex digit, so the end pointer tells
    // "12g4" from four good digits.
    if (ec != std::errc() || ptr != in_.data() + pos_ + 4) return fail("invalid \\u escape");
    pos_ += 4;
    return true;
  }

  // Checks the JSON grammar by hand first, because from_chars accepts more, such as "1." or a
  // leading zero.
  bool number(json::value& v) {
    const size_t start = pos_;
    consume('-');
    // Nothing may follow a leading zero but a point or an exponent: for "01" the number ends after
    // the 0 and the caller refuses the 1.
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
      if (overflows(text)) {
        // Set back so that the reported offset is where the number starts.
        pos_ = start;
        return fail("number " + std::string(text.substr(0, 64)) + " is out of range");
      }
      d = text.front() == '-' ? -0.0 : 0.0;  // too small: it rounds to zero
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
      return fail("invalid number");
    }
    // Every number becomes a double, integers too, so whole numbers above 2^53 may be rounded:
    // 9007199254740993 turns into 9007199254740992.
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

  // Keeps error messages readable: a byte outside printable ASCII appears as its hex code, so 0xE2
  // is shown as \xe2.
  static std::string printable(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) return std::string(1, c);
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("\\x") + kHex[b >> 4] + kHex[b & 0xF];
  }

  // Returns false so that callers can write "return fail(...)". The offset is wherever pos_
  // stands, so callers that want another place move pos_ first.
  bool fail(std::string what) {
    error_ = std::move(what) + " (offset " + std::to_string(pos_) + ")";
    return false;
  }

  std::string_view in_;
  // Never beyond in_.size(), which the substr calls rely on.
  size_t pos_ = 0;
  std::vector<Open> stack_;
  std::string error_;
};

// For values that are neither null nor an object, both of which decodeEnvelope handles before it
// asks; the default stands for the number kinds.
const char* kindName(json::kind k) {
  switch (k) {
    case json::kind::array: return "array";
    case json::kind::string: return "string";
    case json::kind::bool_: return "bool";
    default: return "number";
  }
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte starts none.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  const size_t left = s.size() - i;
  // Whether byte k of the sequence exists and lies in the range; a sequence cut off by the end of
  // the text therefore counts as invalid.
  const auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && byte(i + k) >= lo && byte(i + k) <= hi;
  };
  if (b0 < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0. The narrower
  // second-byte ranges below rule out the overlong three and four byte forms and, after 0xF4,
  // anything above U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void appendScalar(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case json::kind::int64: out += std::to_string(v.get_int64()); break;
    case json::kind::uint64: out += std::to_string(v.get_uint64()); break;
    case json::kind::double_: appendJsonDouble(out, v.get_double()); break;
    case json::kind::string: appendJsonString(out, v.get_string()); break;
    case json::kind::array:
    case json::kind::object: break;
  }
}

// A container being written: the next element to write, and an object's members in key order.
struct OpenContainer {
  // Points into the value being encoded, as members does, so that value must not change meanwhile.
  const json::value* container;
  size_t next = 0;
  std::vector<const json::key_value_pair*> members;
};

void appendValue(std::string& out, const json::value& root) {
  std::vector<OpenContainer> stack;
  // Writes a scalar in full, but for a container only its opening bracket; the loop below writes
  // the rest. {"b":1,"a":[2]} comes out as {"a":[2],"b":1}.
  const auto open = [&](const json::value& v) {
    if (v.is_array()) {
      out += '[';
      stack.push_back({&v, 0, {}});
    } else if (v.is_object()) {
      const json::object& obj = v.get_object();
      std::vector<const json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& m : obj) members.push_back(&m);
      std::sort(members.begin(), members.end(),
                [](const auto* x, const auto* y) { return x->key() < y->key(); });
      out += '{';
      stack.push_back({&v, 0, std::move(members)});
    } else {
      appendScalar(out, v);
    }
  };
  open(root);
  while (!stack.empty()) {
    OpenContainer& top = stack.back();
    const json::value* child = nullptr;
    if (top.container->is_array()) {
      const json::array& arr = top.container->get_array();
      // Reached after the last element, and at once for an empty array, which gives "[]".
      if (top.next == arr.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      child = &arr[top.next++];
    } else {
      if (top.next == top.members.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      const json::key_value_pair* member = top.members[top.next++];
      appendJsonString(out, member->key());
      out += ':';
      child = &member->value();
    }
    open(*child);  // may grow the stack: top is not used after this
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
  // The text null is no error: it gives an envelope without an object, which the dispatcher treats
  // as having no method name.
  if (v.is_null()) return Envelope();
  if (!v.is_object()) {
    // Named before the release, because a moved-from value is null and would be reported as a
    // number.
    const std::string kind = kindName(v.kind());
    releaseJson(std::move(v));
    return Status::failure("json", "cannot decode " + kind + " into an object");
  }
  return Envelope(std::move(v.get_object()));
}

std::string encodeJson(const json::value& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

// Takes the tree apart with a list of its own. For [[1],[2]] the outer array hands over both inner
// arrays and is freed holding only nulls, then each inner one follows.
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

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto hexEscape = [&out](unsigned char c) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': hexEscape(c); break;  // safe inside HTML
        default:
          if (c < 0x20)
            hexEscape(c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Zero means a malformed byte, which is replaced alone before reading goes on at the next one,
    // so a cut-off E2 82 gives two replacements. E2 80 A8 and E2 80 A9 are valid but still
    // escaped; the 0xFE mask matches both last bytes.
    const size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 end lines in JavaScript.
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

void appendJsonDouble(std::string& out, double value) {
  // The fewest significant digits that read back to the value, as d.ddde±x.
  std::array<char, 64> buf{};
  // The value must be finite: the text for an infinity or NaN has no 'e' to split at below.
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<size_t>(result.ptr - buf.data()));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  // Only the digits and the exponent are kept: 1234.5 comes as "1.2345e+03" and leaves "12345" and
  // 3.
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  int exponent = 0;
  const std::string_view exponentText = text.substr(e + 1);
  // from_chars takes a minus sign but no plus sign, so a plus is skipped.
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);

  const double magnitude = std::fabs(value);
  // Zero is left to the plain form, where the sign written above makes a negative zero "-0".
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // Exponent form: "1e+21", "1.25e-10".
    out += digits.front();
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return;
  }
  // Plain form from the same digits, padded with zeros: 1234567890123456800, never the
  // double's exact binary value 1234567890123456768.
  const auto count = static_cast<int>(digits.size());
  if (magnitude == 0) {
    out += '0';
  } else if (exponent < 0) {
    // The point stands before all digits: 0.00125 has digits "125" and exponent -3, so two zeros
    // go in between.
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else if (count <= exponent + 1) {
    // A whole number: 1500 has digits "15" and exponent 3, so 3 + 1 - 2 = 2 zeros follow.
    out.append(digits).append(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    // The point falls inside the digits: "12345" with exponent 3 is split after four, giving
    // 1234.5.
    out.append(digits, 0, static_cast<size_t>(exponent + 1)).append(".").append(digits, static_cast<size_t>(exponent + 1));
  }
}

}  // namespace korvane
