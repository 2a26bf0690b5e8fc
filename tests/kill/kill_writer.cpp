// The child of the kill tests. Writes one content and reports on standard output, one byte
// each, when the write starts ('S', the content is ready in memory) and when it has ended ('E').
//   kill_writer export DIR VERSION SEGMENTS
//   kill_writer project PATH VERSION MEGABYTES

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "kelvaro_pro/core/exporters.h"
#include "kelvaro_pro/core/project_manager.h"
#include "kill_fixtures.h"

namespace {

void report(char c) {
  if (::write(STDOUT_FILENO, &c, 1) != 1) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: kill_writer export DIR VERSION SEGMENTS | project PATH VERSION MEGABYTES\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::size_t amount = std::stoul(argv[4]);
  try {
    if (mode == "export") {
      const auto segments = kill_test::export_segments(argv[3], amount);
      report('S');
      kelvaro_pro::core::export_transcription_files(segments, std::filesystem::path(argv[2]) / "talk.mp3",
                                                    kill_test::kExportFormats, true, true);
    } else if (mode == "project") {
      const auto p = kill_test::project_records(argv[3], amount);
      report('S');
      kelvaro_pro::core::ProjectManager::save_project(argv[2], p.queue, p.config, p.results);
    } else {
      std::cerr << "kill_writer: unknown mode " << mode << '\n';
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "kill_writer: " << e.what() << '\n';
    return 1;
  }
  report('E');
  return 0;
}
