/*
 * Every box or chooser call is appended to `calls` before an answer is looked up, so a test can
 * check what was shown and in which order. Answers come from the front of a queue, and an empty
 * queue falls back to a fixed answer, so nothing ever waits for a person. `open_files` and
 * `open_file` draw on the same queue, so their answers must be queued in the order in which the
 * code under test asks.
 */
#pragma once
// A Dialogs implementation for tests: records every box and chooser and
// answers from scripts given in advance.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kelvaro_pro/ui/components/dialogs.h"

namespace kp_test {

using kelvaro_pro::ui::FileFilter;

struct DialogCall {
  std::string kind;  // info, warning, error, yes_no, open_files, open_file, open_folder, save_file
  std::string title;
  std::string message;
  std::vector<FileFilter> filters;
};

class ScriptedDialogs : public kelvaro_pro::ui::Dialogs {
 public:
  std::vector<DialogCall> calls;
  std::deque<bool> yes_no_answers;  // empty: answer `default_yes_no`
  bool default_yes_no = true;
  std::deque<std::vector<std::string>> file_answers;  // empty: cancelled
  // A queued `std::nullopt` scripts a cancelled chooser ahead of later answers.
  std::deque<std::optional<std::string>> folder_answers;
  std::deque<std::optional<std::string>> save_answers;

  void show_info(const std::string& t, const std::string& m) override { calls.push_back({"info", t, m, {}}); }
  void show_warning(const std::string& t, const std::string& m) override { calls.push_back({"warning", t, m, {}}); }
  void show_error(const std::string& t, const std::string& m) override { calls.push_back({"error", t, m, {}}); }
  bool ask_yes_no(const std::string& t, const std::string& m) override {
    calls.push_back({"yes_no", t, m, {}});
    if (yes_no_answers.empty()) return default_yes_no;
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
  }
  std::vector<std::string> open_files(const std::string& t, const std::vector<FileFilter>& f) override {
    calls.push_back({"open_files", t, {}, f});
    if (file_answers.empty()) return {};
    auto answer = file_answers.front();
    file_answers.pop_front();
    return answer;
  }
  std::optional<std::string> open_file(const std::string& t, const std::vector<FileFilter>& f) override {
    calls.push_back({"open_file", t, {}, f});
    // Both checks are needed before `front().front()`. One whole list is used up per answer: {"a",
    // "b"} returns "a" and drops "b".
    if (file_answers.empty() || file_answers.front().empty()) return std::nullopt;
    auto answer = file_answers.front().front();
    file_answers.pop_front();
    return answer;
  }
  std::optional<std::string> open_folder(const std::string& t) override {
    calls.push_back({"open_folder", t, {}, {}});
    if (folder_answers.empty()) return std::nullopt;
    auto answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }
  std::optional<std::string> save_file(const std::string& t, const std::vector<FileFilter>& f, const std::string&,
                                       const std::string&) override {
    // The last two arguments are not recorded, so a test can't check them through `calls`.
    calls.push_back({"save_file", t, {}, f});
    if (save_answers.empty()) return std::nullopt;
    auto answer = save_answers.front();
    save_answers.pop_front();
    return answer;
  }

  // Returns copies: a test that waits for a box has to call this again on each try.
  std::vector<DialogCall> of_kind(const std::string& kind) const {
    std::vector<DialogCall> found;
    for (const auto& call : calls)
      if (call.kind == kind) found.push_back(call);
    return found;
  }
};

}  // namespace kp_test
