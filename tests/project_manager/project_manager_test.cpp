// Saving project files: layout, round trip, paths, atomic replacement. Loading, migration
// and the shape checks: project_load_test.cpp.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvaro_pro/core/project_manager.h"
#include "temp_dir.h"

namespace kp = kelvaro_pro::core;
using Json = nlohmann::ordered_json;
using project_test::TempDirTest;
namespace fs = std::filesystem;

namespace {

// Every field is set here, so the bytes expected in kSampleFile don't depend on the defaults of
// ProjectConfig. A value changed here must also be changed in the "config" part of that text.
kp::ProjectConfig sample_config() {
  kp::ProjectConfig c;
  c.engine = "faster-whisper";
  c.model = "small";
  c.device = "cpu";
  c.compute = "int8";
  c.language = "pt";
  c.timestamps = true;
  c.formats = {"txt", "srt"};
  c.theme = "Dark";
  c.ui_language = "en";
  return c;
}

// The two entries cover opposite halves of the layout. The first has segments and a result but no
// error; the second has an error and its stage but no id, segments or result, which must appear as
// null. Progress is left unset in both, so the saved number has to come from the status: 100 for
// COMPLETED, 0 for ERROR.
std::vector<kp::SavedQueueEntry> sample_queue() {
  kp::SavedQueueEntry done;
  done.id = "q1";
  done.path = "média/olá.mp3";
  done.status = "COMPLETED";
  done.segments = std::vector<kp::Segment>{{0.0, 2.5, " Olá"}};
  done.result_id = "r1";
  kp::SavedQueueEntry failed;
  failed.path = "b.wav";
  failed.status = "ERROR";
  failed.error = "falhou";
  failed.error_stage = "export";
  return {done, failed};
}

// An original and a translation that points back to it through source_result_id. Between them they
// show two ways of saving an unset optional: exported_paths, source_result_id and
// translation_report are left out of the file, while edited_text and edited_mode_timestamps are
// written as null, as "r1" shows.
kp::TranscriptionResultMap sample_results() {
  kp::TranscriptionResult original;
  original.id = "r1";
  original.display_name = "olá.mp3 (/m)";
  original.segments = {{0.0, 2.5, " Olá"}};
  original.exported_paths = std::vector<std::string>{"/m/olá.txt"};
  original.language = "pt";
  original.original_path = "média/olá.mp3";
  kp::TranscriptionResult translation;
  translation.id = "t1";
  translation.display_name = "olá.mp3 (/m) [English]";
  translation.segments = {{0.0, 2.5, " Hello"}};
  translation.language = "en";
  translation.original_path = "média/olá.mp3";
  translation.edited_text = "[00:00 - 00:02]  Hello\n";
  translation.edited_mode_timestamps = true;
  translation.variant = "translation";
  translation.source_result_id = "r1";
  translation.translation_report =
      Json::parse(R"({"total":1,"translated":1,"failed":0,"providers":{"MyMemory":1},"errors":[]})");
  kp::TranscriptionResultMap results;
  results["r1"] = original;
  results["t1"] = translation;
  return results;
}

// The exact bytes for the three samples above: two-space indent, UTF-8 left unescaped, whole
// doubles with their ".0", and one newline after the last brace. The raw string needs its own
// delimiter because display names such as "olá.mp3 (/m)" hold a bracket followed by a quote, which
// would end a plain raw string. The \n in edited_text is therefore the two-character JSON escape,
// not a line break.
constexpr const char* kSampleFile = R"JSON({
  "app": "Vocalune Pro",
  "version": "1.0.0",
  "schema_version": 2,
  "config": {
    "engine": "faster-whisper",
    "model": "small",
    "device": "cpu",
    "compute": "int8",
    "language": "pt",
    "timestamps": true,
    "formats": [
      "txt",
      "srt"
    ],
    "theme": "Dark",
    "ui_language": "en"
  },
  "queue": [
    {
      "id": "q1",
      "path": "média/olá.mp3",
      "status": "COMPLETED",
      "progress": 100,
      "segments": [
        {
          "start": 0.0,
          "end": 2.5,
          "text": " Olá"
        }
      ],
      "error": null,
      "error_stage": null,
      "result_id": "r1"
    },
    {
      "id": null,
      "path": "b.wav",
      "status": "ERROR",
      "progress": 0,
      "segments": null,
      "error": "falhou",
      "error_stage": "export",
      "result_id": null
    }
  ],
  "results": {
    "r1": {
      "id": "r1",
      "display_name": "olá.mp3 (/m)",
      "segments": [
        {
          "start": 0.0,
          "end": 2.5,
          "text": " Olá"
        }
      ],
      "exported_paths": [
        "/m/olá.txt"
      ],
      "language": "pt",
      "original_path": "média/olá.mp3",
      "edited_text": null,
      "edited_mode_timestamps": null,
      "variant": "original"
    },
    "t1": {
      "id": "t1",
      "display_name": "olá.mp3 (/m) [English]",
      "segments": [
        {
          "start": 0.0,
          "end": 2.5,
          "text": " Hello"
        }
      ],
      "language": "en",
      "original_path": "média/olá.mp3",
      "edited_text": "[00:00 - 00:02]  Hello\n",
      "edited_mode_timestamps": true,
      "variant": "translation",
      "source_result_id": "r1",
      "translation_report": {
        "total": 1,
        "translated": 1,
        "failed": 0,
        "providers": {
          "MyMemory": 1
        },
        "errors": []
      }
    }
  }
}
)JSON";

// ---------------------------------------------------------------------------------------------
// Saving

using SaveProject = TempDirTest;

// The path is given without an extension, so the returned name also shows that ".vpro" was added.
// Comparing raw text rather than parsed JSON pins member order, indentation and number format,
// which a parsed comparison could miss.
TEST_F(SaveProject, WritesTheDocumentedLayoutByteForByte) {
  const std::string written =
      kp::ProjectManager::save_project(path("sample").string(), sample_queue(), sample_config(), sample_results());
  EXPECT_EQ(written, path("sample.vpro").string());
  EXPECT_EQ(read(written), kSampleFile);

  // The word struct is required: stat is also the name of the function called on the next line,
  // and the function would otherwise hide the type.
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a project file is readable by its owner only";
  EXPECT_TRUE(temp_files(dir_).empty());
}

// Works in two passes. The first compares loaded records with the ones in memory, which finds lost
// or altered values; the second saves the loaded records again and compares bytes, which finds
// anything that reading changes about how a record is written.
TEST_F(SaveProject, RoundTripGivesBackEveryRecordExactly) {
  auto queue = sample_queue();
  // Times that only survive when doubles are written in their shortest exact form.
  queue[0].segments->push_back({0.1 + 0.2, 1e-7, "x"});
  // The text mixes characters that JSON must escape (quote, backslash, tab, \x01) with an emoji of
  // four UTF-8 bytes.
  queue[0].segments->push_back({123456.789, 1e16, "\"quoted\" \\ tab\t\x01 😀"});
  // The entry is COMPLETED, so a writer that looked only at the status would store 100. An
  // explicit progress must win.
  queue[0].progress = 37;
  auto results = sample_results();
  results["r1"].segments = *queue[0].segments;
  // A member without a field of its own travels in extra and must come back with its nesting and
  // number types.
  results["r1"].extra["custom_member"] = Json::parse(R"({"kept": [1, 2.5, "três"]})");

  const std::string written =
      kp::ProjectManager::save_project(path("rt.vpro").string(), queue, sample_config(), results);
  const Json loaded = kp::ProjectManager::load_project(written);

  EXPECT_EQ(loaded["schema_version"], 2);
  EXPECT_EQ(kp::ProjectConfig::from_json(loaded["config"]), sample_config());
  ASSERT_EQ(loaded["queue"].size(), queue.size());
  for (std::size_t i = 0; i < queue.size(); ++i) {
    auto expected = queue[i];
    // Saving fills in a progress that was unset, so the loaded entry can't equal the one in memory
    // as it stands. Entry 0 keeps its 37; entry 1 has none and status ERROR, so 0 is expected.
    if (!expected.progress) expected.progress = expected.status == "COMPLETED" ? 100 : 0;
    EXPECT_EQ(kp::SavedQueueEntry::from_json(loaded["queue"][i]), expected) << "entry " << i;
  }
  std::vector<std::string> keys;
  for (auto it = loaded["results"].begin(); it != loaded["results"].end(); ++it) {
    keys.push_back(it.key());
    // results.at throws for a key that was never saved, so an unexpected record fails the test
    // instead of being compared with an empty one.
    EXPECT_EQ(kp::TranscriptionResult::from_json(it.value(), it.key()), results.at(it.key())) << it.key();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"r1", "t1"})) << "results keep their order";

  // Saving what was loaded writes the same bytes again.
  kp::TranscriptionResultMap reloaded;
  for (auto it = loaded["results"].begin(); it != loaded["results"].end(); ++it) {
    reloaded[it.key()] = kp::TranscriptionResult::from_json(it.value(), it.key());
  }
  // The second entry now carries an explicit progress of 0 where it had none before. The file
  // still comes out the same, because 0 is also what its status gives.
  std::vector<kp::SavedQueueEntry> requeue;
  for (const auto& e : loaded["queue"]) requeue.push_back(kp::SavedQueueEntry::from_json(e));
  const std::string again = kp::ProjectManager::save_project(path("rt2.vpro").string(), requeue,
                                                             kp::ProjectConfig::from_json(loaded["config"]), reloaded);
  EXPECT_EQ(read(again), read(written));
}

// A file written by another program: its results are written back member for member, with
// their nulls, their order and the members inside their segments, except what the window
// changed; the members filled in on reading ("id", "display_name", "edited_text") are added.
TEST_F(SaveProject, ResultsOfAnotherProgramAreWrittenBackAsStored) {
  // Each oddity here is easily lost on a rewrite: a null where the field is a plain string, a
  // start stored as the integer 1, extra members inside a segment, "end" before "start", and a
  // segment without text.
  const Json stored = Json::parse(R"({
    "language": null,
    "segments": [
      {"start": 1, "end": 2.5, "text": " Hi", "words": [{"w": "Hi", "p": 0.9}], "avg_logprob": -0.25},
      {"end": 4.0, "start": 3.0}
    ],
    "exported_paths": null,
    "original_path": "a.mp3",
    "tool": {"name": "other", "version": [1, 2]}
  })");
  const std::string key = "abc";
  // Saves one record under the key and returns what a load gives back. Each call replaces the same
  // p.vpro, so nothing from an earlier call can leak into a later one. The lambda returns a copy,
  // which outlives the loaded document.
  auto saved_record = [&](const kp::TranscriptionResult& r) {
    kp::TranscriptionResultMap results;
    results[key] = r;
    const std::string written = kp::ProjectManager::save_project(
        path("p.vpro").string(), std::vector<kp::SavedQueueEntry>{}, sample_config(), results);
    return kp::ProjectManager::load_project(written)["results"][key];
  };

  const kp::TranscriptionResult read = kp::TranscriptionResult::from_json(stored, key);
  // In memory the null becomes an empty string, yet the file must keep its null. The writer
  // therefore has to tell an untouched field from one that was changed.
  EXPECT_EQ(read.language, "");
  EXPECT_FALSE(read.exported_paths.has_value());

  // An ordered_json object puts new keys at its end, so these three follow "tool" in this order.
  // Both "id" and "display_name" take the key, as neither was stored.
  Json expected = stored;
  expected["id"] = key;
  expected["display_name"] = key;
  expected["edited_text"] = nullptr;
  const Json unchanged = saved_record(read);
  // The dumped texts are compared because the library's == takes 1 and 1.0 as equal and would not
  // notice a changed number type.
  EXPECT_EQ(unchanged.dump(), expected.dump());

  // Saving that again changes nothing more.
  EXPECT_EQ(saved_record(kp::TranscriptionResult::from_json(unchanged, key)).dump(), expected.dump());

  // What the window changes is written from its field; the rest stays as stored.
  kp::TranscriptionResult edited = read;
  edited.edited_text = "novo texto";
  edited.edited_mode_timestamps = false;
  // "edited_text" already exists and keeps its place; "edited_mode_timestamps" is new and goes
  // last. No "variant" appears, since it was neither stored nor changed.
  Json expected_edit = expected;
  expected_edit["edited_text"] = "novo texto";
  expected_edit["edited_mode_timestamps"] = false;
  EXPECT_EQ(saved_record(edited).dump(), expected_edit.dump());

  kp::TranscriptionResult relanguaged = read;
  relanguaged.language = "pt";
  // Changing one text gives up the stored form of the whole list. Segment 0 was not touched, yet
  // it loses "words" and "avg_logprob" and its start turns from 1 into 1.0; segment 1 gets the
  // usual start, end, text order.
  relanguaged.segments[1].text = " x";
  const Json rewritten = saved_record(relanguaged);
  EXPECT_EQ(rewritten["language"], "pt");
  EXPECT_EQ(rewritten["segments"].dump(),
            R"([{"start":1.0,"end":2.5,"text":" Hi"},{"start":3.0,"end":4.0,"text":" x"}])");
  EXPECT_EQ(rewritten["exported_paths"], nullptr);
  EXPECT_EQ(rewritten["tool"], stored["tool"]);
}

// The segments of a queue entry from another program keep their own members, as long as the
// entry still holds the segments it was read with.
TEST_F(SaveProject, QueueSegmentsOfAnotherProgramAreWrittenBackAsStored) {
  // The integer start, "words" and "seek" have no place in a Segment, so they survive only if the
  // stored form is kept beside the parsed one.
  const Json stored = Json::parse(R"({"id": "q", "path": "a.mp3", "status": "COMPLETED", "progress": 100,
    "segments": [{"start": 0, "end": 1.5, "text": " a", "words": [{"w": "a"}], "seek": 0}],
    "error": null, "error_stage": null, "result_id": "r"})");
  auto saved_entry = [&](const kp::SavedQueueEntry& e) {
    const std::string written = kp::ProjectManager::save_project(
        path("q.vpro").string(), std::vector<kp::SavedQueueEntry>{e}, sample_config(), kp::TranscriptionResultMap{});
    return kp::ProjectManager::load_project(written)["queue"][0];
  };
  const kp::SavedQueueEntry read = kp::SavedQueueEntry::from_json(stored);
  EXPECT_EQ(saved_entry(read).dump(), stored.dump());
  // Reads the saved entry and saves it once more, to show that the stored form is still kept after
  // a full cycle.
  EXPECT_EQ(saved_entry(kp::SavedQueueEntry::from_json(saved_entry(read))).dump(), stored.dump());

  kp::SavedQueueEntry transcribed_again = read;
  // The list no longer equals the one that was read, so the old "words" and "seek" must not be
  // attached to the new text.
  transcribed_again.segments = std::vector<kp::Segment>{{0.0, 2.0, " b"}};
  EXPECT_EQ(saved_entry(transcribed_again)["segments"].dump(), R"([{"start":0.0,"end":2.0,"text":" b"}])");
}

// The extension check ignores case and looks only at the last suffix: "upper.VPRO" stays as it is,
// while "old.vpro.bak" ends in ".bak" and gains ".vpro". The last two cases show that missing
// directories are created and that "new/../dots/./p.vpro" is reduced to "dots/p.vpro".
TEST_F(SaveProject, AddsTheExtensionOnlyWhenMissingAndReturnsAnAbsoluteNormalPath) {
  struct Case {
    std::string given;  // relative to the test directory
    std::string expected;
  };
  const Case cases[] = {
      {"My Project", "My Project.vpro"},
      {"upper.VPRO", "upper.VPRO"},
      {"mixed.VpRo", "mixed.VpRo"},
      {"old.vpro.bak", "old.vpro.bak.vpro"},
      {"new/sub/dirs/p", "new/sub/dirs/p.vpro"},
      {"new/../dots/./p.vpro", "dots/p.vpro"},
  };
  for (const auto& c : cases) {
    const std::string written =
        kp::ProjectManager::save_project((dir_ / c.given).string(), {}, kp::ProjectConfig{}, {});
    EXPECT_EQ(written, (dir_ / c.expected).string()) << c.given;
    EXPECT_TRUE(fs::is_regular_file(written)) << c.given;
  }

  // A relative path is made absolute against the working directory.
  const fs::path old_cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is changed for this one call and put
  // back before the result is checked.
  fs::current_path(dir_);
  const std::string written = kp::ProjectManager::save_project("relative", {}, kp::ProjectConfig{}, {});
  fs::current_path(old_cwd);
  // The system reports the working directory with symbolic links resolved. dir_ may be reached
  // through a link, so it needs canonical() before the two can match.
  EXPECT_EQ(written, (fs::canonical(dir_) / "relative.vpro").string());
}

// A vector of unique_ptr can't be copied, so this call compiles only if save_project reads the
// range in place. Entries of a derived type must work both through a pointer and as plain values.
TEST_F(SaveProject, AcceptsAnyRangeOfEntriesOrPointersToThem) {
  struct WindowEntry : kp::SavedQueueEntry {
    void* widget = nullptr;  // never saved
  };
  std::vector<std::unique_ptr<WindowEntry>> owned;
  owned.push_back(std::make_unique<WindowEntry>());
  owned.back()->path = "a.mp3";
  owned.back()->id = "x";
  std::vector<WindowEntry> values(1);
  values[0].path = "b.mp3";

  const Json from_pointers = kp::ProjectManager::load_project(
      kp::ProjectManager::save_project(path("p1").string(), owned, kp::ProjectConfig{}, {}));
  const Json from_values = kp::ProjectManager::load_project(
      kp::ProjectManager::save_project(path("p2").string(), values, kp::ProjectConfig{}, {}));
  EXPECT_EQ(from_pointers["queue"][0]["path"], "a.mp3");
  EXPECT_EQ(from_pointers["queue"][0]["id"], "x");
  EXPECT_EQ(from_values["queue"][0]["path"], "b.mp3");
  // The eight are id, path, status, progress, segments, error, error_stage and result_id. A ninth
  // would mean that something of the derived type had reached the file.
  EXPECT_EQ(from_values["queue"][0].size(), 8u);
}

// Each bad record is tried against two targets: one in a directory that doesn't exist, which would
// show up if it were created too early, and one that already holds content, which would show up if
// it were cut short or replaced.
TEST_F(SaveProject, RefusedRecordTouchesNothingOnDisk) {
  struct Case {
    std::vector<kp::SavedQueueEntry> queue;
    kp::TranscriptionResultMap results;
    std::string message;
  };
  std::vector<Case> cases;
  {
    auto queue = sample_queue();
    // Items are counted from 1 in the message, so index 1 is reported as item 2.
    queue[1].status = "Done";
    cases.push_back({queue, {}, "Status inválido no item 2: 'Done'"});
  }
  {
    auto queue = sample_queue();
    queue[0].status = "Concluído";  // older words are read, never written
    cases.push_back({queue, {}, "Status inválido no item 1: 'Concluído'"});
  }
  {
    auto queue = sample_queue();
    // A status that itself contains a single quote is shown in double quotes, so the message stays
    // readable.
    queue[0].status = "it's";
    cases.push_back({queue, {}, "Status inválido no item 1: \"it's\""});
  }
  {
    auto results = sample_results();
    // JSON has no form for NaN or infinity. This case puts one in a result and the next puts one
    // in a queue entry, since each kind of record holds its own segments.
    results["r1"].segments.push_back({std::nan(""), 1.0, "x"});
    cases.push_back({{}, results, "Valor numérico não finito não pode ser gravado no projeto."});
  }
  {
    auto queue = sample_queue();
    queue[0].segments->push_back({1.0, HUGE_VAL, "x"});
    cases.push_back({queue, {}, "Valor numérico não finito não pode ser gravado no projeto."});
  }

  const std::string existing = write("keep.vpro", "previous content");
  for (const auto& c : cases) {
    for (const fs::path target : {dir_ / "missing_dir" / "p.vpro", fs::path(existing)}) {
      try {
        kp::ProjectManager::save_project(target.string(), c.queue, sample_config(), c.results);
        // ADD_FAILURE notes the failure without leaving the test, so the remaining cases still
        // run.
        ADD_FAILURE() << "saved despite: " << c.message;
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing_dir")) << "nothing is created before the record is accepted";
    EXPECT_EQ(read(existing), "previous content");
    EXPECT_TRUE(temp_files(dir_).empty());
  }
}

// Covers two late failures, one while the data is being written and one when the finished file is
// moved into place. Both must surface as filesystem_error, with the destination as it was.
TEST_F(SaveProject, FailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
  const std::string target = path("project.vpro").string();
  kp::ProjectManager::save_project(target, {}, sample_config(), {});
  const std::string before = read(target);

  // A file-size limit makes the write itself fail (even for a privileged user).
  auto results = sample_results();
  // The text of one segment is 37 bytes, so 2000 of them make 74,000 bytes before any JSON around
  // them, far beyond the 4096 allowed below.
  results["r1"].segments.assign(2000, kp::Segment{1.0, 2.0, " bastante texto para passar do limite"});
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error instead, and that becomes file_too_large.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
  // not raise it again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Noted here and checked once the limit and the signal handler are back, as both apply to the
  // whole process and not just to this save.
  bool threw = false;
  try {
    kp::ProjectManager::save_project(target, sample_queue(), sample_config(), results);
  } catch (const fs::filesystem_error& e) {
    threw = true;
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(threw);
  EXPECT_EQ(read(target), before);
  EXPECT_TRUE(temp_files(dir_).empty());

  // A refused rename (the destination is a non-empty directory) cleans up the same way.
  fs::create_directories(dir_ / "taken.vpro" / "inside");
  EXPECT_THROW(kp::ProjectManager::save_project(path("taken.vpro").string(), {}, sample_config(), {}),
               fs::filesystem_error);
  EXPECT_TRUE(temp_files(dir_).empty());
  // The directory in the way must survive with its contents; replacing it would destroy data.
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.vpro" / "inside"));
}

// The two saves fill opposite parts: the first has a queue and no results, the second has results
// and no queue. Anything merged or left over from the first file would show as a queue that isn't
// empty.
TEST_F(SaveProject, SecondSaveReplacesTheFirst) {
  const std::string target = path("twice.vpro").string();
  kp::ProjectManager::save_project(target, sample_queue(), sample_config(), {});
  kp::ProjectManager::save_project(target, {}, kp::ProjectConfig{}, sample_results());
  const Json loaded = kp::ProjectManager::load_project(target);
  EXPECT_TRUE(loaded["queue"].empty());
  EXPECT_EQ(loaded["results"].size(), 2u);
  EXPECT_TRUE(temp_files(dir_).empty());
}

}  // namespace
