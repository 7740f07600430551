#include "core/json.h"

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <charconv>
#include <cmath>
#include <vector>

namespace korvane {

namespace json = boost::json;

namespace {

// Numbers of inbound JSON are doubles whatever their spelling.
void numbersToDoubles(json::value& v) {
  switch (v.kind()) {
    case json::kind::int64: v = static_cast<double>(v.get_int64()); break;
    case json::kind::uint64: v = static_cast<double>(v.get_uint64()); break;
    case json::kind::array:
      for (json::value& e : v.get_array()) numbersToDoubles(e);
      break;
    case json::kind::object:
      for (auto& member : v.get_object()) numbersToDoubles(member.value());
      break;
    default: break;
  }
}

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
  const auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && byte(i + k) >= lo && byte(i + k) <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void appendValue(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case json::kind::int64: out += std::to_string(v.get_int64()); break;
    case json::kind::uint64: out += std::to_string(v.get_uint64()); break;
    case json::kind::double_: appendJsonDouble(out, v.get_double()); break;
    case json::kind::string: appendJsonString(out, v.get_string()); break;
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const json::value& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        appendValue(out, e);
      }
      out += ']';
      break;
    }
    case json::kind::object: {
      const json::object& obj = v.get_object();
      std::vector<const json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& m : obj) members.push_back(&m);
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->key() < b->key(); });
      out += '{';
      for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, members[i]->key());
        out += ':';
        appendValue(out, members[i]->value());
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

DecodedEnvelope decodeEnvelope(std::string_view payload) {
  json::parse_options options;
  options.allow_invalid_utf8 = true;  // kept as bytes; the writer turns them into \ufffd
  options.max_depth = 10000;
  boost::system::error_code ec;
  json::value v = json::parse(payload, ec, {}, options);
  if (ec) return {json::object{}, "json: " + ec.message()};
  if (v.is_null()) return {std::nullopt, {}};
  if (!v.is_object()) {
    return {json::object{}, std::string("json: cannot decode ") + kindName(v.kind()) + " into an object"};
  }
  numbersToDoubles(v);
  return {std::move(v.get_object()), {}};
}

std::string encodeJson(const json::value& value) {
  std::string out;
  appendValue(out, value);
  return out;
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
  std::array<char, 64> buf{};
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, format);
  std::string_view text(buf.data(), static_cast<size_t>(result.ptr - buf.data()));
  if (plain) {
    out.append(text);
    return;
  }
  // "1e-07" -> "1e-7": the exponent without leading zeros.
  const size_t e = text.find('e');
  out.append(text.substr(0, e + 2));
  std::string_view digits = text.substr(e + 2);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  out.append(digits);
}

}  // namespace korvane
