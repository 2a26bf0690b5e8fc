// The process calls of the platform layer with real programs: exit codes and signals of quiet
// children, a program that is missing, and this process's own program file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/child_processes.h"
#include "platform/own_process.h"

namespace {

// A child that exits gives its own code, and one ended by a signal gives the negated signal
// number: SIGKILL is 9, so -9, and SIGTERM is 15, so -15. Each child is waited for and then reaped
// twice, the second time to show that its status is handed out once.
TEST(PlatformProcesses, ReapGivesTheExitCodeOrMinusTheSignal) {
  // The sleep of 30 seconds only has to last until the kill arrives. In the last case $$ is the
  // shell's own process id, so the shell ends itself.
  const struct {
    std::vector<std::string> argv;
    bool kill;
    int expected;
  } cases[] = {
      {{"sh", "-c", "exit 0"}, false, 0},
      {{"sh", "-c", "exit 3"}, false, 3},
      {{"sh", "-c", "echo hidden; echo hidden >&2; exit 7"}, false, 7},  // output goes nowhere
      {{"sleep", "30"}, true, -9},
      {{"sh", "-c", "kill -TERM $$"}, false, -15},
  };
  for (const auto& c : cases) {
    const platform::ProcessId child = platform::start_quiet_process(c.argv);
    // Stops the test here, so that kill and wait are not called with an id that stands for no
    // child.
    ASSERT_GT(child, 0);
    if (c.kill) platform::kill_process(child);
    // Waiting must leave the exit status in place, since the reap on the next line still collects
    // it.
    platform::wait_for_end(child);
    EXPECT_EQ(platform::reap_process(child), c.expected) << c.argv.back();
    EXPECT_EQ(platform::reap_process(child), -1);  // already reaped: unknown
  }
}

TEST(PlatformProcesses, MissingProgramThrowsWithTheSystemsError) {
  // Caught by hand because EXPECT_THROW checks only the type, and the error code matters here too.
  try {
    platform::start_quiet_process({"vp-no-such-program-here"});
    FAIL() << "started a missing program";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_THROW(platform::start_quiet_process({}), std::system_error);
}

TEST(PlatformProcesses, OwnProgramFileAndEnvironment) {
  const std::filesystem::path self = platform::executable_path();
  EXPECT_TRUE(self.is_absolute());
  // This is the file name of the test program itself, so renaming the program means changing this
  // line.
  EXPECT_EQ(self.filename(), "test_platform");
  EXPECT_TRUE(std::filesystem::exists(self));

  ASSERT_TRUE(platform::set_environment("VP_PLATFORM_TEST", "one"));
  // The second call must replace the first value, not keep it.
  ASSERT_TRUE(platform::set_environment("VP_PLATFORM_TEST", "two"));
  EXPECT_STREQ(std::getenv("VP_PLATFORM_TEST"), "two");

  ASSERT_TRUE(platform::set_environment("HOME", "/tmp/vp-home"));
  EXPECT_EQ(platform::user_home_directory(), std::filesystem::path("/tmp/vp-home"));
  ::unsetenv("HOME");  // then the account's entry answers
  // The account's folder differs between machines, so only its presence is checked.
  const auto from_account = platform::user_home_directory();
  ASSERT_TRUE(from_account.has_value());
  EXPECT_FALSE(from_account->empty());
}

}  // namespace
