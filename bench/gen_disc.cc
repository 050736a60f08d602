// Writes synthetic discs and boards for the benchmark into a new directory: listed files are
// sparse (truncated to their length), so a disc of 100,000 files costs almost no disk space.
//
// usage: gen_disc wide DEST [DIRS [FILES]]      Walnut Creek, DIRS directories of FILES files
//        gen_disc deep DEST [FILES]             Walnut Creek, one directory of FILES files
//        gen_disc nightowl DEST [DIRS [FILES]]  Night Owl 15, DIRS directories of FILES files
//        gen_disc board DEST [DATA_FILES]       a board in DEST/BBS whose DATA directory holds
//                                               DATA_FILES non-empty area data files
//        gen_disc real DEST SOURCE              a real disc from SOURCE/SIZES.txt (length TAB
//                                               path per file) and SOURCE/listings (the
//                                               listings' own bytes), e.g. tests/data/cpm-1994
// Defaults: wide 1000 x 100, deep 100000, nightowl 1000 x 100, board 20000. DEST must not
// exist. Prints one line: what was made and how many entries its listings name.
//
// Listings name files in capitals; on the disc one name in three is lower case and one in
// three mixed case, and index paths are lower case over capital directories, as on real discs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gen_disc: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) Fail("mkdir " + path);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("create " + path);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) Fail("write " + path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (close(fd) != 0) Fail("close " + path);
}

// A file of `length` bytes that holds no data blocks.
void WriteSparse(const std::string& path, std::int64_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("create " + path);
  if (ftruncate(fd, length) != 0) Fail("truncate " + path);
  if (close(fd) != 0) Fail("close " + path);
}

// Sizes and description lengths from a fixed sequence, so every run makes the same disc.
struct Sequence {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

std::string Format(const char* format, long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The name as it stands on the disc for the listing's `name` (capitals).
std::string NameOnDisc(std::string name, long index) {
  if (index % 3 == 1) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if (index % 3 == 2) {
    for (std::size_t i = 1; i < name.size(); ++i) {
      name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
  }
  return name;
}

const std::string kWords =
    "utility for the command line with documentation and sample files, shareware, "
    "registered version available from the author; needs 512K and a hard disk. ";

// One listing for `files` files of directory `dir`: a heading block of blank-led lines,
// then per file a name in columns 1-12 and a description from `description_column`, with a
// continuation line now and then. The files themselves go to `host_dir`.
std::string MakeListing(const std::string& host_dir, long dir, long files,
                        std::size_t description_column, Sequence& seq) {
  std::string listing = " Synthetic benchmark disc\r\n ------------------------\r\n";
  listing += " Directory " + std::to_string(dir) + "\r\n ------------------------\r\n";
  for (long f = 0; f < files; ++f) {
    const std::string name = Format("F%07ld.ZIP", f);  // 12 characters
    WriteSparse(host_dir + "/" + NameOnDisc(name, f), 1024 + seq.Next() % (1 << 20));
    std::string line = name;
    line.resize(description_column - 1, ' ');
    line += "File " + std::to_string(f) + " of directory " + std::to_string(dir) + ": ";
    line += kWords.substr(0, seq.Next() % kWords.size());
    listing += line + "\r\n";
    if (f % 7 == 3) listing += "             | continued description of the file above\r\n";
  }
  return listing;
}

long Count(int argc, char** argv, int index, long fallback) {
  if (argc <= index) return fallback;
  char* end = nullptr;
  const long value = std::strtol(argv[index], &end, 10);
  if (*end != '\0' || value < 0) {
    std::fprintf(stderr, "gen_disc: not a count: %s\n", argv[index]);
    std::exit(2);
  }
  return value;
}

// Walnut Creek: _BBS/DIRS.TXT naming "\dNNNNN" over the directories DNNNNN, each with its
// FILES.BBS.
long MakeWalnutCreek(const std::string& dest, long dirs, long files) {
  Sequence seq;
  MakeDir(dest + "/_BBS");
  std::string index;
  for (long d = 0; d < dirs; ++d) {
    const std::string dir = Format("D%05ld", d);
    MakeDir(dest + "/" + dir);
    WriteFile(dest + "/" + dir + "/FILES.BBS", MakeListing(dest + "/" + dir, d, files, 14, seq));
    std::string line = Format("\\d%05ld", d);
    line.resize(41, ' ');
    index += line + "Generated directory " + std::to_string(d) + "\r\n";
  }
  WriteFile(dest + "/_BBS/DIRS.TXT", index);
  return dirs * files;
}

// Night Owl 15: NIGHT/TEXT/DIR0 naming directory numbers 1 to DIRS, whose directories
// lie at the root as 0, the number (two digits up to 99) and A. Every tenth directory has
// no files.bbs, so its listing is the disc's own NIGHT/TEXT/DIR<n> (descriptions from
// column 34); the others have both.
long MakeNightOwl(const std::string& dest, long dirs, long files) {
  Sequence seq;
  MakeDir(dest + "/NIGHT");
  MakeDir(dest + "/NIGHT/TEXT");
  std::string index = "Night Owl 15 -- synthetic benchmark disc\r\n";
  for (long n = 1; n <= dirs; ++n) {
    const std::string dir = n < 10 ? Format("00%ldA", n) : Format("0%ldA", n);
    const std::string host_dir = dest + "/" + dir;
    MakeDir(host_dir);
    if (n % 10 == 0) {
      WriteFile(dest + "/NIGHT/TEXT/DIR" + std::to_string(n),
                MakeListing(host_dir, n, files, 34, seq));
    } else {
      WriteFile(host_dir + "/FILES.BBS", MakeListing(host_dir, n, files, 14, seq));
    }
    std::string line = "Generated directory " + std::to_string(n);
    line.resize(37, ' ');
    index += line + std::to_string(n) + "\r\n";
  }
  WriteFile(dest + "/NIGHT/TEXT/DIR0", index);
  return dirs * files;
}

// A board in DEST/BBS (map C: to DEST): syspaths.cfg with DataFileDir C:\BBS\DATA, one topic
// G in dbgroup.cfg, an empty database.cfg, and CD000000.DAT onwards in DATA, one entry long.
void MakeBoard(const std::string& dest, long data_files) {
  const std::string board = dest + "/BBS";
  MakeDir(board);
  MakeDir(board + "/DATA");
  std::string paths(360, ' ');
  paths.replace(280, 11, "C:\\BBS\\DATA");
  paths.replace(320, 40, 40, '\0');
  WriteFile(board + "/syspaths.cfg", paths);
  std::string topic(128, '\0');
  topic.replace(0, 52, "FGGenerated topic" + std::string(35, ' '));
  WriteFile(board + "/dbgroup.cfg", topic);
  WriteFile(board + "/database.cfg", "");
  for (long n = 0; n < data_files; ++n) {
    WriteSparse(board + "/DATA/" + Format("CD%06ld.DAT", n), 582);
  }
}

// Every directory on the way to `path` (below an existing DEST), made once.
void MakeParents(const std::string& dest, std::string_view path) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = dest + "/" + std::string(path.substr(0, slash));
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + dir);
  }
}

// The files of SOURCE/SIZES.txt: a listing's bytes where SOURCE/listings holds the file, a
// sparse file of the recorded length otherwise. Returns the number of files made.
long MakeRealDisc(const std::string& dest, const std::string& source) {
  std::ifstream sizes(source + "/SIZES.txt", std::ios::binary);
  if (!sizes) Fail("open " + source + "/SIZES.txt");
  long made = 0;
  std::string row;
  while (std::getline(sizes, row)) {
    const std::size_t tab = row.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = row.substr(tab + 1);
    MakeParents(dest, path);
    std::ifstream listing(source + "/listings/" + path, std::ios::binary);
    if (listing) {
      std::ostringstream bytes;
      bytes << listing.rdbuf();
      WriteFile(dest + "/" + path, bytes.str());
    } else {
      WriteSparse(dest + "/" + path, std::strtoll(row.c_str(), nullptr, 10));
    }
    ++made;
  }
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: gen_disc wide|deep|nightowl|board|real DEST [COUNTS...]\n"
                 "  wide DEST [DIRS [FILES]]   deep DEST [FILES]\n"
                 "  nightowl DEST [DIRS [FILES]]   board DEST [DATA_FILES]\n"
                 "  real DEST SOURCE\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::string dest = argv[2];
  long entries = 0;
  if (kind == "wide") {
    MakeDir(dest);
    entries = MakeWalnutCreek(dest, Count(argc, argv, 3, 1000), Count(argc, argv, 4, 100));
  } else if (kind == "deep") {
    MakeDir(dest);
    entries = MakeWalnutCreek(dest, 1, Count(argc, argv, 3, 100000));
  } else if (kind == "nightowl") {
    MakeDir(dest);
    entries = MakeNightOwl(dest, Count(argc, argv, 3, 1000), Count(argc, argv, 4, 100));
  } else if (kind == "real" && argc == 4) {
    MakeDir(dest);
    const long files = MakeRealDisc(dest, argv[3]);
    std::printf("real %s, %ld files\n", dest.c_str(), files);
    return 0;
  } else if (kind == "board") {
    MakeDir(dest);
    const long data_files = Count(argc, argv, 3, 20000);
    MakeBoard(dest, data_files);
    std::printf("board %s/BBS (map C: to %s), %ld data files\n", dest.c_str(), dest.c_str(),
                data_files);
    return 0;
  } else {
    std::fprintf(stderr, "gen_disc: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::printf("%s %s, %ld entries\n", kind.c_str(), dest.c_str(), entries);
  return 0;
}
