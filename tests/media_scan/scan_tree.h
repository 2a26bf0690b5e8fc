#pragma once
// A folder tree that holds every case of the media scan at once: links to a file, to a folder,
// back to the tree itself and to nowhere, a named pipe, hidden files and folders, upper- and
// mixed-case extensions, names that are not media, and two names whose order differs between
// plain character order and the order of path components ("a-b.wav" and "a/c.wav").

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scan_test {

namespace fs = std::filesystem;

inline void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "not really media";
}

// Builds the tree under `root` ("tree", and "outside" that the links reach) and returns the
// media paths the scan of root/"tree" must give, in their order.
inline std::vector<std::string> make_scan_tree(const fs::path& root) {
  const fs::path tree = root / "tree";
  const fs::path outside = root / "outside";
  for (const char* name :
       {"a.wav", "B.MP3", "a-b.wav", "a/c.wav", "sub/Y.Flac", "sub/deep/x.flac", ".hidden.wav", ".hiddendir/inside.ogg",
        "notes.txt", "noext", ".mp3", "sub/readme.md", "sub/deep/clip.mpeg"})
    touch(tree / name);
  touch(outside / "real_target.wav");
  touch(outside / "dir" / "outside_only.wav");
  fs::create_symlink(outside / "real_target.wav", tree / "link_to_file.wav");
  fs::create_directory_symlink(outside / "dir", tree / "link_to_dir");
  fs::create_directory_symlink(tree, tree / "sub" / "loop");
  fs::create_symlink(root / "nowhere.wav", tree / "dangling.wav");
  ::mkfifo((tree / "pipe.wav").c_str(), 0600);

  std::vector<std::string> expected;
  for (const char* name : {".hidden.wav", ".hiddendir/inside.ogg", "B.MP3", "a-b.wav", "a.wav", "a/c.wav",
                           "link_to_file.wav", "sub/Y.Flac", "sub/deep/x.flac"})
    expected.push_back((tree / name).string());
  return expected;
}

}  // namespace scan_test
