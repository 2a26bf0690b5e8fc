/*
 * Each stored value has its type tested before a typed reference is taken, so a wrong shape ends
 * in false or an empty optional. Segment times go through number(), which accepts all three JSON
 * number kinds. Writing relies on the to_json overload of Segment.
 */
#include "kelvaro_pro/core/record_json.h"

namespace kelvaro_pro::core::record_json {

std::optional<double> number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return static_cast<double>(value.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned: return static_cast<double>(value.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float: return value.get_ref<const Json::number_float_t&>();
    default: return std::nullopt;
  }
}

bool read_segments(const Json& value, std::vector<Segment>& out) {
  if (!value.is_array()) return false;
  // The output is filled in place: when the third item is bad, the two before it are already in
  // `out`.
  out.clear();
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_object()) return false;
    const auto start_it = item.find("start");
    const auto end_it = item.find("end");
    if (start_it == item.end() || end_it == item.end()) return false;
    const auto start = number(*start_it);
    const auto end = number(*end_it);
    if (!start || !end) return false;
    // The words list stays empty here, even when the item has a "words" member such as
    // segments_to_json writes for a segment with timed words.
    Segment seg{*start, *end, {}, {}};
    if (const auto text_it = item.find("text"); text_it != item.end()) {
      if (!text_it->is_string()) return false;
      seg.text = text_it->get_ref<const std::string&>();
    }
    out.push_back(std::move(seg));
  }
  return true;
}

bool read_texts(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  out.clear();
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get_ref<const std::string&>());
  }
  return true;
}

Json segments_to_json(const std::vector<Segment>& segments) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(segments.size());
  for (const auto& s : segments) out.push_back(Json(s));
  return out;
}

}  // namespace kelvaro_pro::core::record_json
