#pragma once
// Finds an OpenAI checkpoint (.pt) from a size name or a path, as openai-whisper does: a size is
// looked up under the file name of its download table in openai-whisper's cache
// ($XDG_CACHE_HOME/whisper, else ~/.cache/whisper), then in the program's own model folder; a
// path to a file is taken as it is.

#include <filesystem>
#include <string>
#include <vector>

namespace asr {

// openai-whisper's download folder.
std::filesystem::path openai_cache_dir();

// Every file where the checkpoint of `size` may be, in search order (existing or not); empty for
// a name outside the table.
std::vector<std::filesystem::path> openai_checkpoint_search_paths(const std::string& size);

// Throws std::runtime_error naming the size and every place looked in when nothing is found, or
// naming the path when a given file does not exist.
std::filesystem::path locate_openai_checkpoint(const std::string& size_or_path);

}  // namespace asr
