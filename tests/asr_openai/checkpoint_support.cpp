/*
 * Makes checkpoint files by running a Python script and hands back their paths. Converted files
 * are reused while they are not older than their sources; the hostile set is rebuilt on each call.
 * Both public functions hold one mutex, which serializes the threads of this process, while the
 * rename covers separate processes converting the same folder.
 */
#include "checkpoint_support.h"

#include <unistd.h>

#include <mutex>
#include <stdexcept>

#include "test_support.h"

namespace asr_test {

namespace {

std::filesystem::path out_dir() { return std::filesystem::path(VP_CHECKPOINT_DIR); }

std::string script() { return std::string(VP_SOURCE_DIR) + "/tests/asr_openai/tools/make_checkpoint.py"; }

std::mutex& lock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::filesystem::path> converted_checkpoint(const std::string& name, const std::string& dtype) {
  const auto dir = installed_model(name);
  if (!dir) return std::nullopt;
  std::lock_guard guard(lock());
  // float16 gives tiny.en.pt and float32 gives tiny.en.float32.pt, so the two never overwrite each
  // other.
  const auto out = out_dir() / (dtype == "float16" ? name + ".pt" : name + "." + dtype + ".pt");
  std::error_code ec;
  // Made again when the folder or the writer changed.
  if (std::filesystem::exists(out) &&
      std::filesystem::last_write_time(out, ec) >= std::filesystem::last_write_time(*dir / "model.bin", ec) &&
      std::filesystem::last_write_time(out, ec) >= std::filesystem::last_write_time(script(), ec))
    return out;
  std::filesystem::create_directories(out_dir());
  // Test binaries run in parallel may convert the same folder: each writes its own file and the
  // rename is atomic.
  const auto tmp = out.string() + "." + std::to_string(::getpid()) + ".tmp";
  if (!run("python3 '" + script() + "' convert '" + dir->string() + "' '" + tmp + "' --dtype " + dtype))
    throw std::runtime_error("could not convert " + dir->string());
  // Reached only after the script succeeded, so a failed conversion leaves no partial file under
  // the final name.
  std::filesystem::rename(tmp, out);
  return out;
}

std::filesystem::path hostile_checkpoints() {
  std::lock_guard guard(lock());
  const auto dir = out_dir() / "hostile";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (!run("python3 '" + script() + "' hostile '" + dir.string() + "'"))
    throw std::runtime_error("could not write the hostile checkpoints");
  return dir;
}

}  // namespace asr_test
