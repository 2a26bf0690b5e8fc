#pragma once
// The media files below a folder, as the queue adds them and `vocalune transcribe` takes a
// folder: one walk, one rule, one order.
//
// - Every directory below the folder is visited, hidden ones too; a directory that cannot be
//   read is skipped without a message.
// - Symbolic links to directories are not followed (so no link makes a loop); symbolic links
//   to files are taken like the files. Links that lead nowhere, and anything that is not a
//   file (pipes, sockets, devices), are not taken.
// - A file is taken when its extension is one of SUPPORTED_MEDIA_EXTENSIONS, compared in lower
//   case (".MP3" is taken; a name that is only ".mp3" has no extension). Hidden files are taken.
// - Each path is the folder as given joined with the path below it; the list is sorted in
//   plain character order of the whole path (case-sensitive).

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro_pro::core {

// The sorted paths; std::nullopt when `cancel` was set at a directory's turn (checked before
// each directory is read). A folder that cannot be read gives an empty list.
std::optional<std::vector<std::string>> scan_media_folder(const std::string& folder,
                                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace kelvaro_pro::core
