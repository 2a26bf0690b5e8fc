/*
 * Tests the logging setup and the size-rotating sink with real files below a temporary home. Tests
 * of the configured logger call configure_logging(), write through get_logger() or spdlog's
 * default logger and read the file back. Tests of rotation alone give a sink a small limit and
 * wrap it in bare_logger(), so that record sizes can be counted by hand. The tests that write
 * files create a TempHome first, because the log directory follows the home directory. The last
 * group checks how exceptions, nested and foreign ones included, are turned into log text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/config/size_rotating_file_sink.h"
#include "temp_home.h"

namespace cfg = kelvaro_pro::config;
namespace fs = std::filesystem;

namespace {

// Picks the rotating sinks out of the root sinks by their dynamic type; the cast gives null for
// any other sink, which is skipped.
std::vector<std::shared_ptr<cfg::SizeRotatingFileSink>> rotating_sinks() {
  std::vector<std::shared_ptr<cfg::SizeRotatingFileSink>> out;
  for (const auto& s : cfg::root_sinks()) {
    if (auto r = std::dynamic_pointer_cast<cfg::SizeRotatingFileSink>(s)) out.push_back(r);
  }
  return out;
}

// A final newline does not produce an extra empty entry, so for newline-terminated records the
// size of the result is the number of lines written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A logger writing straight into a sink with the message alone, so record sizes are exact.
std::shared_ptr<spdlog::logger> bare_logger(const std::shared_ptr<cfg::SizeRotatingFileSink>& sink) {
  // With the message alone as the pattern, a record takes its length plus one byte for the
  // newline: 99 characters make 100 bytes.
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("bare", sink);
  logger->set_level(spdlog::level::info);
  return logger;
}

}  // namespace

// configure_logging() may be called repeatedly. A later call returns the directory for the current
// home, but the sink from the first call stays attached and keeps its file.
TEST(Logging, ConfigureCreatesTheDirectoryAndAttachesOneSinkHoweverOftenCalled) {
  TempHome home;
  const fs::path nested = home.path() / "does" / "not" / "exist";
  // Several levels are missing, so the directory has to be created together with its parents.
  home.set_home(nested);

  const fs::path dir = cfg::configure_logging();
  EXPECT_EQ(dir, nested / ".vocalune-pro" / "logs");
  EXPECT_TRUE(fs::is_directory(dir));
  ASSERT_EQ(rotating_sinks().size(), 1u);
  EXPECT_EQ(cfg::root_level(), spdlog::level::info);

  const auto sink = rotating_sinks().front();
  EXPECT_EQ(sink->path(), dir / "vocalune.log");
  EXPECT_EQ(sink->max_bytes(), 1'000'000u);
  EXPECT_EQ(sink->backup_count(), 3u);

  // A second call, even with another home directory, attaches nothing more.
  home.set_home(home.path());
  const fs::path dir2 = cfg::configure_logging();
  EXPECT_EQ(dir2, home.path() / ".vocalune-pro" / "logs");
  EXPECT_EQ(cfg::root_sinks().size(), 1u);
  // Same pointer as before: the sink was kept, not replaced by an equal one.
  EXPECT_EQ(rotating_sinks().front(), sink);
  EXPECT_EQ(cfg::root_level(), spdlog::level::info);

  // Records are written once, not once per call.
  cfg::get_logger("kelvaro_pro.test")->info("only once");
  EXPECT_EQ(lines_of(read_file(sink->path())).size(), 1u);
}

// Both failures are reported by an exception and must leave the root sinks empty, so a failed call
// attaches nothing.
TEST(Logging, ConfigureFailsClearlyWhenTheLogCannotBeCreated) {
  TempHome home;
  // $HOME is a regular file: the directory cannot be created.
  std::ofstream(home.path() / "plain_file") << "x";
  home.set_home(home.path() / "plain_file");
  EXPECT_THROW(cfg::configure_logging(), std::filesystem::filesystem_error);
  EXPECT_TRUE(cfg::root_sinks().empty());

  // The log file's name is taken by a directory: the file cannot be opened.
  home.set_home(home.path());
  fs::create_directories(home.path() / ".vocalune-pro" / "logs" / "vocalune.log");
  try {
    cfg::configure_logging();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& ex) {
    // The message is checked because the type says too little: std::filesystem::filesystem_error
    // also derives from std::runtime_error and would land in this handler.
    EXPECT_NE(std::string(ex.what()).find("Não foi possível abrir o arquivo de log"), std::string::npos) << ex.what();
  }
  EXPECT_TRUE(cfg::root_sinks().empty());
}

TEST(Logging, LinesFollowTheFileFormatAndDebugIsDropped) {
  TempHome home;
  // A logger taken before configuration writes into the file afterwards.
  auto log = cfg::get_logger("kelvaro_pro.core.translator");
  // Asking twice for a name gives the same logger object, so modules can fetch their logger
  // independently.
  EXPECT_EQ(log, cfg::get_logger("kelvaro_pro.core.translator"));
  const fs::path dir = cfg::configure_logging();

  log->debug("not written");
  log->info("Tradução iniciada — ção");
  log->warn("a warning");
  log->error("an error");
  log->critical("critical {}", 42);
  spdlog::info("from the default logger");

  const auto lines = lines_of(read_file(dir / "vocalune.log"));
  // Six calls, five lines: the debug record lies below the info level. ASSERT, because the loop
  // below indexes the five expected entries by line number.
  ASSERT_EQ(lines.size(), 5u) << read_file(dir / "vocalune.log");
  const std::string stamp = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} )";
  const std::pair<std::string, std::string> expected[] = {
      {"INFO kelvaro_pro\\.core\\.translator: Tradução iniciada — ção$", ""},
      {"WARNING kelvaro_pro\\.core\\.translator: a warning$", ""},
      {"ERROR kelvaro_pro\\.core\\.translator: an error$", ""},
      {"CRITICAL kelvaro_pro\\.core\\.translator: critical 42$", ""},
      {"INFO root: from the default logger$", ""},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_search(lines[i], std::regex(stamp + expected[i].first))) << lines[i];
  }

  // The time stamp is local time.
  std::time_t now = std::time(nullptr);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
  EXPECT_EQ(lines[0].substr(0, 10), day);
}

TEST(Logging, FileIsOpenedForAppending) {
  TempHome home;
  const fs::path dir = home.path() / ".vocalune-pro" / "logs";
  fs::create_directories(dir);
  // The stream closes at the end of the statement, so the earlier line is on disk before the sink
  // opens the file.
  std::ofstream(dir / "vocalune.log") << "earlier line\n";
  cfg::configure_logging();
  cfg::get_logger("kelvaro_pro.test")->info("later line");
  const auto lines = lines_of(read_file(dir / "vocalune.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_NE(lines[1].find("INFO kelvaro_pro.test: later line"), std::string::npos);
}

// A record that would bring the file to exactly 1,000,000 bytes rotates first;
// one that brings it to 999,999 does not. Runs through the configured logger
// with the real line format and the real limit.
TEST(Logging, RotatesExactlyAtTheSizeLimit) {
  for (const std::size_t final_size : {999'999u, 1'000'000u}) {
    SCOPED_TRACE(final_size);
    TempHome home;
    const fs::path dir = cfg::configure_logging();
    const fs::path file = dir / "vocalune.log";
    auto log = cfg::get_logger("t");

    log->info("x");
    // The stamp has a fixed width, so this length holds for each later record of the same logger
    // and level.
    const std::size_t prefix = fs::file_size(file) - 2;  // "<stamp> INFO t: " before "x\n"
    // Here bytes means the whole line: prefix, message and newline. The assertion guards the
    // unsigned subtraction, which would wrap around if bytes did not exceed the prefix.
    auto write_record = [&](std::size_t bytes, char fill) {
      ASSERT_GT(bytes, prefix);
      log->info(std::string(bytes - prefix - 1, fill));
    };
    // Fill the file up to exactly 999,000 bytes.
    std::size_t size = fs::file_size(file);
    // The bound leaves at least prefix + 1 bytes for the closing record, the smallest size
    // write_record() accepts. Stopping later could leave a gap too small for any record.
    while (999'000 - size >= 1000 + prefix + 1) {
      write_record(1000, 'a');
      size += 1000;
    }
    write_record(999'000 - size, 'c');
    ASSERT_EQ(fs::file_size(file), 999'000u);
    ASSERT_FALSE(fs::exists(dir / "vocalune.log.1"));

    // Either 999 or 1000 bytes. 999,000 + 999 stays below the limit; 999,000 + 1000 reaches it, so
    // the file rotates before this record is written.
    const std::size_t record = final_size - 999'000;
    write_record(record, 'z');
    if (final_size < 1'000'000) {
      EXPECT_FALSE(fs::exists(dir / "vocalune.log.1"));
      EXPECT_EQ(fs::file_size(file), 999'999u);
    } else {
      ASSERT_TRUE(fs::exists(dir / "vocalune.log.1"));
      EXPECT_EQ(fs::file_size(dir / "vocalune.log.1"), 999'000u);
      EXPECT_EQ(fs::file_size(file), record);
      // The first 'z' right behind one prefix shows that the new file begins with this record and
      // carries nothing over.
      EXPECT_EQ(read_file(file).find('z'), prefix);
    }
  }
}

TEST(Logging, KeepsAtMostThreeBackupsNewestFirst) {
  TempHome home;
  const fs::path file = home.path() / "app.log";
  auto sink = std::make_shared<cfg::SizeRotatingFileSink>(file, 250, 3);
  auto log = bare_logger(sink);
  // Two 100-byte records fit (200 < 250); the third would reach 300 and rotates.
  for (int i = 0; i < 10; ++i) {
    const std::string label = "record-" + std::to_string(i);
    // Padding to 99 characters plus the newline makes each record exactly 100 bytes.
    log->info(label + std::string(99 - label.size(), '.'));
  }
  // Records 0-1 | 2-3 | 4-5 | 6-7 | 8-9: four rotations; the oldest pair is gone.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(home.path())) names.insert(e.path().filename().string());
  // Compares the whole directory listing, so a fourth backup or a leftover temporary file would
  // fail too.
  EXPECT_EQ(names, (std::set<std::string>{"app.log", "app.log.1", "app.log.2", "app.log.3"}));
  EXPECT_EQ(read_file(file).substr(0, 8), "record-8");
  EXPECT_EQ(read_file(home.path() / "app.log.1").substr(0, 8), "record-6");
  EXPECT_EQ(read_file(home.path() / "app.log.2").substr(0, 8), "record-4");
  EXPECT_EQ(read_file(home.path() / "app.log.3").substr(0, 8), "record-2");
  for (const auto& name : names) EXPECT_EQ(fs::file_size(home.path() / name), 200u) << name;
}

TEST(Logging, CountsExistingContentAndNeverRotatesAnEmptyFile) {
  TempHome home;
  const fs::path file = home.path() / "app.log";
  std::ofstream(file) << std::string(89, 'o') << '\n';  // 90 bytes already there
  {
    // The logger and its sink live only in this block, so the file is closed before it is read
    // below.
    auto log = bare_logger(std::make_shared<cfg::SizeRotatingFileSink>(file, 100, 3));
    log->info("123456789");  // 10 bytes: 90 + 10 reaches the limit
  }
  EXPECT_EQ(fs::file_size(home.path() / "app.log.1"), 90u);
  EXPECT_EQ(read_file(file), "123456789\n");

  // A record larger than the limit goes into a file of its own without
  // pushing a backup out for an empty file.
  const fs::path other = home.path() / "big.log";
  auto log = bare_logger(std::make_shared<cfg::SizeRotatingFileSink>(other, 100, 3));
  log->info(std::string(150, 'B'));
  EXPECT_FALSE(fs::exists(home.path() / "big.log.1"));
  // The file already holds 151 bytes, so even this short record rotates first. The oversized one
  // did not, because the file was empty then.
  log->info("next");
  EXPECT_EQ(fs::file_size(home.path() / "big.log.1"), 151u);
  EXPECT_EQ(read_file(other), "next\n");
}

TEST(Logging, ConcurrentWritersNeverInterleaveLines) {
  TempHome home;
  const fs::path file = home.path() / "app.log";
  // Each record is 62 bytes, so a file takes 645 of them (39,990 bytes). The 2000 records fill
  // three files and start a fourth, which gives exactly the three backups and loses nothing.
  auto log = bare_logger(std::make_shared<cfg::SizeRotatingFileSink>(file, 40'000, 3));
  constexpr int kThreads = 4, kRecords = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes; the logger may be
    // captured by reference because the threads are joined before it goes away.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kRecords; ++i) log->info("thread {} record {:04d} {}", t, i, std::string(40, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  const std::regex line_re(R"(^thread \d record \d{4} x{40}$)");
  std::size_t total = 0;
  for (const char* name : {"app.log", "app.log.1", "app.log.2", "app.log.3"}) {
    ASSERT_TRUE(fs::exists(home.path() / name)) << name;
    EXPECT_LT(fs::file_size(home.path() / name), 40'000u);
    for (const auto& line : lines_of(read_file(home.path() / name))) {
      EXPECT_TRUE(std::regex_match(line, line_re)) << line;
      ++total;
    }
  }
  EXPECT_GT(total, 0u);
}

// Must not be inlined: the trace test looks for this function's name in the innermost frame, and
// an inlined call has no frame of its own.
[[gnu::noinline]] void log_from_named_function(const std::shared_ptr<spdlog::logger>& log, std::exception_ptr ep) {
  cfg::log_exception(log, "Erro na exportação manual", ep);
}

TEST(Logging, LogExceptionWritesTheChainAndAStackTrace) {
  TempHome home;
  const fs::path dir = cfg::configure_logging();
  auto log = cfg::get_logger("kelvaro_pro.ui.main_window");
  std::exception_ptr nested;
  try {
    try {
      throw std::invalid_argument("segmento inválido");
    } catch (...) {
      // Thrown inside the handler, so the invalid_argument is attached as the nested exception.
      // The object thrown has a type derived from std::runtime_error, yet the log must name
      // std::runtime_error.
      std::throw_with_nested(std::runtime_error("Falha na exportação"));
    }
  } catch (...) {
    // The pointer keeps the exception alive after the handler ends, so it can be logged here and
    // rethrown later.
    nested = std::current_exception();
  }
  log_from_named_function(log, nested);
  try {
    throw 42;
  } catch (...) {
    cfg::log_exception(log, "Falha estranha {}", std::current_exception());
  }
  try {
    std::rethrow_exception(nested);
  } catch (const std::exception& ex) {
    // This overload takes a reference instead of a pointer and still has to find the nested cause.
    cfg::log_exception(log, "De novo", ex);
  }

  const std::string text = read_file(dir / "vocalune.log");
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 5u) << text;
  EXPECT_TRUE(std::regex_search(
      lines[0],
      std::regex(
          R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} ERROR kelvaro_pro\.ui\.main_window: Erro na exportação manual$)")))
      << lines[0];
  EXPECT_EQ(lines[1], "std::runtime_error: Falha na exportação");
  EXPECT_EQ(lines[2], "Caused by: std::invalid_argument: segmento inválido");
  EXPECT_EQ(lines[3], "Stack (most recent call first):");
  // The innermost frame shown is the function that logged.
  EXPECT_EQ(lines[4].rfind("  #0 ", 0), 0u) << lines[4];
  EXPECT_NE(lines[4].find("log_from_named_function"), std::string::npos) << text;

  // Braces in the message are not format fields; a non-standard exception names its type.
  EXPECT_NE(text.find("ERROR kelvaro_pro.ui.main_window: Falha estranha {}\nint\nStack"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR kelvaro_pro.ui.main_window: De novo\nstd::runtime_error: Falha na exportação\n"
                      "Caused by: std::invalid_argument: segmento inválido\n"),
            std::string::npos)
      << text;
}

TEST(Logging, IgnoredExceptionIsOneWarningLineAndNeverThrows) {
  TempHome home;
  const fs::path dir = cfg::configure_logging();
  // Checked at compile time without running the call. The function is meant for handlers, where a
  // second exception would be worse than a lost record.
  static_assert(noexcept(cfg::log_ignored_exception("kelvaro_pro", "x")));
  try {
    // Braces in both the exception text and the message show that neither is treated as a format
    // string.
    throw std::runtime_error("volume {x}");
  } catch (...) {
    cfg::log_ignored_exception(cfg::get_logger("kelvaro_pro.ui.components.media_player"), "Falha ao ajustar {}");
  }
  try {
    throw 7;
  } catch (...) {
    // This overload takes the logger's name instead of a logger. A foreign type is described by
    // its type name, here int.
    cfg::log_ignored_exception("kelvaro_pro.ui.components.menu_bar", "Falha no comando");
  }

  const std::string text = read_file(dir / "vocalune.log");
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_TRUE(std::regex_search(
      lines[0],
      std::regex(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} WARNING kelvaro_pro\.ui\.components\.media_player: )"
                 R"(Falha ao ajustar \{\}: std::runtime_error: volume \{x\}$)")))
      << lines[0];
  EXPECT_NE(lines[1].find(" WARNING kelvaro_pro.ui.components.menu_bar: Falha no comando: int"), std::string::npos)
      << lines[1];
}

TEST(Logging, DescribeExceptionOfAnEmptyPointer) {
  // An empty pointer cannot be rethrown to look at its contents, so it needs a text of its own.
  EXPECT_EQ(cfg::describe_exception(std::exception_ptr{}), "no exception");
  EXPECT_EQ(cfg::describe_exception(std::make_exception_ptr(std::out_of_range("fora"))), "std::out_of_range: fora");
}
