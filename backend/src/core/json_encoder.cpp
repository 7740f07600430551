/*
 * Writes a Boost.JSON value as compact text, using a stack of open containers in place of
 * recursion. appendValue opens the root and then keeps advancing the innermost container by one
 * element; scalars go straight to the output, while a nested container is pushed and written out
 * before its parent goes on.
 */
#include <algorithm>
#include <vector>

#include "core/json.h"

namespace korvane {

namespace json = boost::json;

namespace {

void appendScalar(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    // Integers skip the double path, which would lose digits above 2^53: 9007199254740993 stays
    // exact here.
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
  // Borrowed, like the member pointers below: the value must not change or move while it is being
  // written.
  const json::value* container;
  size_t next = 0;
  std::vector<const json::key_value_pair*> members;
};

void appendValue(std::string& out, const json::value& root) {
  std::vector<OpenContainer> stack;
  const auto open = [&](const json::value& v) {
    if (v.is_array()) {
      out += '[';
      stack.push_back({&v, 0, {}});
    } else if (v.is_object()) {
      const json::object& obj = v.get_object();
      std::vector<const json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& m : obj) members.push_back(&m);
      // Only pointers are sorted; the object keeps its own order. Keys are unique within an
      // object, so the order is fully determined: {"b":1,"a":2} becomes {"a":2,"b":1}, and B comes
      // before a.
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
      // An empty array ends here on its first pass, with next and size both 0, and gives [].
      if (top.next == arr.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      // next is advanced before the child is opened, so that this container resumes at the
      // following element once the child has been popped.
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

std::string encodeJson(const json::value& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

}  // namespace korvane
