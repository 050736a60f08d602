// The measurement behind the choice of our own ISO 9660 reader over libiso9660: measures every
// path listed in a file (one "DIR/NAME" a line) on an image, and prints the time, the peak
// RSS, how many were found and the first error.
//
// usage: iso_compare ours|cdio-dir|cdio-stat IMAGE PATHS
//   ours       ImageDrive, as the program resolves names
//   cdio-dir   iso9660_ifs_readdir once a directory, names kept in a map by their DOS form
//   cdio-stat  iso9660_ifs_stat_translate for each path
// Not part of the build (libiso9660 is no dependency of the program); with libiso9660-dev:
//   g++ -std=c++20 -O2 -I src bench/iso_compare.cc BUILD/src/platform/dos/libtvr_dos.a
//       BUILD/src/platform/libtvr_platform.a -liso9660 -lcdio -o iso_compare
#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/image_drive.h"

namespace {
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    names.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return names;
    start = slash + 1;
  }
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// The DOS name of an identifier: ";1" and a trailing "." removed.
std::string DosName(std::string id) {
  if (auto semi = id.rfind(';'); semi != std::string::npos) id.resize(semi);
  if (!id.empty() && id.back() == '.') id.pop_back();
  return id;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: iso_compare ours|cdio-stat|cdio-dir IMAGE PATHS\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<std::string> paths;
  {
    std::ifstream in(argv[3]);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) paths.push_back(line);
  }
  const auto start = std::chrono::steady_clock::now();
  long found = 0, failed = 0;
  unsigned long long bytes = 0;
  std::string first_error;
  if (mode == "ours") {
    tvr::ImageDrive drive(argv[2]);
    for (const std::string& path : paths) {
      const std::vector<std::string> names = Split(path);
      try {
        if (auto e = drive.Directory(names, names.size() - 1).Find(names.back())) {
          drive.volume().CheckExtent(*e);
          ++found;
          bytes += e->size;
        }
      } catch (const tvr::ImageError& e) {
        if (!failed++) first_error = std::to_string(e.code()) + " " + e.reason();
      }
    }
  } else {
    cdio_loglevel_default = CDIO_LOG_ERROR;
    iso9660_t* iso = iso9660_open_ext(argv[2], ISO_EXTENSION_NONE);
    if (iso == nullptr) {
      std::printf("open failed\n");
      return 1;
    }
    if (mode == "cdio-stat") {
      for (const std::string& path : paths) {
        iso9660_stat_t* st = iso9660_ifs_stat_translate(iso, ("/" + path).c_str());
        if (st) {
          ++found;
          bytes += st->size;
          iso9660_stat_free(st);
        } else
          ++failed;
      }
    } else {  // one readdir a directory, kept in our own map while the directory is in use
      std::string current = "\x01";
      std::unordered_map<std::string, std::uint32_t> sizes;
      for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
        if (dir != current) {
          current = dir;
          sizes.clear();
          CdioISO9660FileList_t* list = iso9660_ifs_readdir(iso, ("/" + dir).c_str());
          if (list == nullptr) {
            ++failed;
            continue;
          }
          for (CdioListNode_t* node = _cdio_list_begin(list); node;
               node = _cdio_list_node_next(node)) {
            auto* st = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
            sizes.emplace(Upper(DosName(st->filename)), st->size);
          }
          iso9660_filelist_free(list);
        }
        if (auto it = sizes.find(Upper(path.substr(slash + 1))); it != sizes.end()) {
          ++found;
          bytes += it->second;
        } else
          ++failed;
      }
    }
    iso9660_close(iso);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%-9s paths %zu found %ld missing/failed %ld bytes %llu  %.3f s  peak RSS %.1f MiB  %s\n",
      mode.c_str(), paths.size(), found, failed, bytes, seconds, usage.ru_maxrss / 1024.0,
      first_error.c_str());
}
