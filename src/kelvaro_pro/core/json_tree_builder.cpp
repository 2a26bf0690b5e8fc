#include "kelvaro_pro/core/json_tree_builder.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvaro_pro::core {

namespace {

using Json = nlohmann::ordered_json;

// Objects with fewer members are searched member by member (most have a handful).
constexpr std::size_t kIndexedFrom = 32;

// The library's SAX events turned into a value, as its own DOM builder does.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Json take() { return std::move(root_); }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    open_.push_back({place(Json(Json::value_t::object)), {}, nullptr});
    return true;
  }
  bool key(string_t& name) {
    Open& o = open_.back();
    Json::object_t::Container& members = o.value->get_ref<Json::object_t&>();
    // A repeated key keeps its first place; its value is replaced by the one that follows.
    if (members.size() < kIndexedFrom) {
      for (auto& m : members) {
        if (m.first == name) {
          o.member = &m.second;
          return true;
        }
      }
    } else {
      if (o.index.empty())
        for (std::size_t i = 0; i < members.size(); ++i) o.index.emplace(members[i].first, i);
      if (const auto it = o.index.find(name); it != o.index.end()) {
        o.member = &members[it->second].second;
        return true;
      }
      o.index.emplace(name, members.size());
    }
    members.emplace_back(std::move(name), Json());
    o.member = &members.back().second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back({place(Json(Json::value_t::array)), {}, nullptr});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  // The library's own exception, as its parser throws it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    if (const auto* e = dynamic_cast<const nlohmann::json::parse_error*>(&ex)) throw *e;
    if (const auto* e = dynamic_cast<const nlohmann::json::out_of_range*>(&ex)) throw *e;
    throw std::runtime_error(ex.what());  // no other kind comes from a JSON text
  }

 private:
  struct Open {
    Json* value;                                         // an object or an array being filled
    std::unordered_map<std::string, std::size_t> index;  // an object's members by key, once large
    Json* member;                                        // an object's member whose value comes next
  };

  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  // Stores a value where the text has it and returns where it now lives. A container's slot
  // stays put while the container is open: nothing is added to its parent meanwhile.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& o = open_.back();
    if (o.value->is_array()) {
      auto& items = o.value->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *o.member = std::move(v);
    return o.member;
  }

  Json root_;
  std::vector<Open> open_;
};

}  // namespace

nlohmann::ordered_json parse_ordered_json(std::string_view text) {
  TreeBuilder builder;
  Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

}  // namespace kelvaro_pro::core
