// The benchmark's floor: the least code that imports a disc with the system calls the job
// needs, so that the program's time can be given as a ratio to it.
//
// usage: floor walnut|nightowl DISC_DIR BOARD_DIR [--exact-names] [--at] [--batch]
//
// Reads the index and every listing in large blocks; lists each directory it looks a name up
// in once (names on discs differ in letter case from the index and listings); stats every
// listed file by its exact name (with --exact-names by the name the listing gives, without
// listing its directory: the plainest floor, which finds only files whose names match); probes
// CDnnnnnn.DAT in BOARD_DIR/DATA for a free area number; appends each area to database.cfg and each
// entry to its data file with one write() apiece. Variants of the plainest floor, to show how far
// below it a program could go: --at stats each file relative to its directory's open handle
// (fstatat), --batch writes the entries of a directory at once (at most 256 KiB a write). The
// records carry the same bytes the program writes, with the disc as drive D:.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Lines of a text file: up to CR (a following LF consumed) or a bare LF; byte 26 ends it.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        if (ended_ || !Fill()) return !line.empty();
      }
      const char c = buffer_[pos_++];
      if (c == '\x1a') {
        ended_ = true;
        pos_ = len_;
        return !line.empty();
      }
      if (c == '\n') return true;
      if (c == '\r') {
        if (pos_ == len_ && !ended_) Fill();
        if (pos_ < len_ && buffer_[pos_] == '\n') ++pos_;
        return true;
      }
      line += c;
    }
  }

 private:
  bool Fill() {
    const ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n < 0) Fail("read");
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    if (n == 0) ended_ = true;
    return n > 0;
  }
  int fd_;
  char buffer_[1 << 16];
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

// Each host directory listed once: upper-cased name to the name on disc.
class Names {
 public:
  // The host path of `name` in `dir`, or empty when the directory has no such entry.
  std::string Find(const std::string& dir, std::string_view name) {
    auto [it, added] = dirs_.try_emplace(dir);
    if (added) {
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) it->second.try_emplace(Upper(e->d_name), e->d_name);
        closedir(d);
      }
    }
    const auto found = it->second.find(Upper(name));
    return found == it->second.end() ? std::string() : dir + "/" + found->second;
  }
  // A path of components separated by "\" below `root`; empty when one is missing.
  std::string Resolve(std::string path, std::string_view dos_path) {
    std::size_t start = 0;
    while (start <= dos_path.size()) {
      std::size_t end = dos_path.find('\\', start);
      if (end == std::string_view::npos) end = dos_path.size();
      if (end > start) {
        path = Find(path, dos_path.substr(start, end - start));
        if (path.empty()) return path;
      }
      start = end + 1;
    }
    return path;
  }

 private:
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> dirs_;
};

void Put(char* record, std::size_t offset, std::size_t width, std::string_view text) {
  const std::size_t n = text.size() < width ? text.size() : width;
  if (n > 0) std::memcpy(record + offset, text.data(), n);
  std::memset(record + offset + n, ' ', width - n);
}

void PutLe(char* record, std::size_t offset, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) record[offset + i] = static_cast<char>(value >> (8 * i));
}

void WriteAll(int fd, const char* data, std::size_t size, off_t offset = -1) {
  const ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
  if (n != static_cast<ssize_t>(size)) Fail("write");
}

class Import {
 public:
  Import(std::string disc, std::string board, bool exact_names, bool at, bool batch)
      : disc_(std::move(disc)),
        board_(std::move(board)),
        exact_names_(exact_names),
        at_(at),
        batch_(batch) {
    database_ = open((board_ + "/database.cfg").c_str(), O_RDWR | O_CREAT, 0644);
    if (database_ < 0) Fail("open database.cfg");
    struct stat st;
    if (fstat(database_, &st) != 0) Fail("stat database.cfg");
    area_count_ = (st.st_size + 65) / 131;
    next_area_ = area_count_;
    log_ = open((board_ + "/tvrcdup.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log_ < 0) Fail("open tvrcdup.log");

    std::memset(area_, 0, sizeof area_);
    PutLe(area_, 77, 10, 2);
    PutLe(area_, 79, 255, 2);
    PutLe(area_, 89, 1, 2);
    PutLe(area_, 101, 1, 2);
    area_[74] = 'G';

    std::memset(entry_, 0, sizeof entry_);
    Put(entry_, 8, 40, "Sysop");
    Put(entry_, 48, 40, "");
    Put(entry_, 88, 80, "1416011");
    Put(entry_, 168, 80, "");
    PutLe(entry_, 248, 1, 2);
    PutLe(entry_, 250, 1, 2);
    Put(entry_, 394, 64, "");
    PutLe(entry_, 486, 1, 2);
    Put(entry_, 494, 24, "");
    Put(entry_, 518, 64, "");
  }

  void Walnut() {
    LineReader index(OpenOnDisc("_BBS\\DIRS.TXT"));
    std::string line;
    while (index.Next(line)) {
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      std::string dir = Upper(line.substr(0, blank));
      for (char& c : dir) c = c == '/' ? '\\' : c;
      std::string path = "D:" + dir;
      if (path.size() > 32) {
        const std::string remark = " is longer than 32 characters.\r\n";
        const std::string lines = path.substr(0, 32) + remark + path + remark;
        WriteAll(log_, lines.data(), lines.size());
        continue;
      }
      if (path.back() == '\\') path.pop_back();
      const std::size_t text = line.find_first_not_of(' ', blank);
      const std::string description(
          TrimRight(text == std::string::npos ? "" : std::string_view(line).substr(text)));
      const std::string host_dir = names_.Resolve(disc_, path.substr(2));
      const int listing = open(names_.Find(host_dir, "FILES.BBS").c_str(), O_RDONLY);
      if (listing < 0) Fail("open files.bbs of " + path);
      Area(path, description, host_dir, listing, 14, 74);
    }
  }

  void NightOwl() {
    LineReader index(OpenOnDisc("NIGHT\\TEXT\\DIR0"));
    std::string line, padding;
    index.Next(line);  // heading
    while (index.Next(line)) {
      if (line.size() < 38) continue;
      const std::string number_text = line.substr(37);
      if (number_text.size() == 1) padding = "0";
      if (number_text.size() == 2) padding.clear();
      long number = 0;
      for (char c : number_text) {
        if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
      }
      const std::string dir = "0" + padding + std::to_string(number) + "A";
      const std::string host_dir = names_.Resolve(disc_, dir);
      const std::string description(TrimRight(std::string_view(line).substr(0, 34)));
      int listing = open(names_.Find(host_dir, "FILES.BBS").c_str(), O_RDONLY);
      if (listing >= 0) {
        Area("D:\\" + dir, description, host_dir, listing, 14, 74);
      } else {
        listing = OpenOnDisc("NIGHT\\TEXT\\DIR" + std::to_string(number));
        Area("D:\\" + dir, description, host_dir, listing, 34, 50);
      }
    }
  }

  void Finish() {
    const std::string totals = "Total number of files uploaded:  " + std::to_string(files_) +
                               "\r\n          Total bytes uploaded:  " + std::to_string(bytes_) +
                               "\r\n";
    WriteAll(log_, totals.data(), totals.size());
    close(log_);
    close(database_);
  }

 private:
  int OpenOnDisc(const std::string& dos_path) {
    const int fd = open(names_.Resolve(disc_, dos_path).c_str(), O_RDONLY);
    if (fd < 0) Fail("open " + dos_path);
    return fd;
  }

  // Finds a free area number, appends the area, then one entry per file line of `listing`.
  void Area(const std::string& path, const std::string& description, const std::string& host_dir,
            int listing, std::size_t column, std::size_t width) {
    char name[16];
    int data = -1;
    for (;; ++next_area_) {
      std::snprintf(name, sizeof name, "CD%06ld", next_area_);
      data = open((board_ + "/DATA/" + name + ".DAT").c_str(), O_RDWR | O_CREAT, 0644);
      if (data < 0) Fail("open data file");
      struct stat st;
      if (fstat(data, &st) != 0) Fail("stat data file");
      if (st.st_size == 0) break;
      close(data);
    }
    ++next_area_;
    Put(area_, 0, 8, name);
    Put(area_, 8, 32, path);
    Put(area_, 40, 32, description);
    WriteAll(database_, area_, sizeof area_, static_cast<off_t>(area_count_++) * 131);

    Put(entry_, 470, 8, name);
    std::uint32_t sequence = 1;
    const int dir_fd = at_ ? open(host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    std::string file_name;
    pending_.clear();
    LineReader reader(listing);
    std::string line;
    while (reader.Next(line)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string_view file = std::string_view(line).substr(0, 12);
      file.remove_prefix(std::min(file.find_first_not_of(' '), file.size()));
      const std::string_view text =
          line.size() < column ? std::string_view() : std::string_view(line).substr(column - 1);
      struct stat st;
      std::uint32_t size = 0;
      if (dir_fd >= 0) {
        file_name.assign(TrimRight(file));
        if (fstatat(dir_fd, file_name.c_str(), &st, 0) == 0) {
          size = static_cast<std::uint32_t>(st.st_size);
        }
      } else {
        const std::string host = exact_names_ ? host_dir + "/" + std::string(TrimRight(file))
                                              : names_.Find(host_dir, TrimRight(file));
        if (!host.empty() && stat(host.c_str(), &st) == 0) {
          size = static_cast<std::uint32_t>(st.st_size);
        }
      }
      Put(entry_, 268, 64, TrimRight(text.substr(0, width)));
      Put(entry_, 334, 40, Stamp());
      PutLe(entry_, 378, size, 4);
      Put(entry_, 382, 12, file);
      PutLe(entry_, 478, sequence, 4);
      sequence += 2;
      if (batch_) {
        pending_.append(entry_, sizeof entry_);
        if (pending_.size() + sizeof entry_ > kBatch) {
          WriteAll(data, pending_.data(), pending_.size());
          pending_.clear();
        }
      } else {
        WriteAll(data, entry_, sizeof entry_);
      }
      ++files_;
      bytes_ += size;
    }
    if (!pending_.empty()) WriteAll(data, pending_.data(), pending_.size());
    if (dir_fd >= 0) close(dir_fd);
    close(listing);
    close(data);
  }

  // "ddd mmm dd, yyyy hh:mm:ss", formatted again only when the second changes.
  std::string_view Stamp() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t second = now.tv_sec + (now.tv_nsec >= 500000000 ? 1 : 0);
    if (second != stamp_second_) {
      std::tm tm;
      localtime_r(&second, &tm);
      stamp_len_ = std::strftime(stamp_, sizeof stamp_, "%a %b %d, %Y %H:%M:%S", &tm);
      stamp_second_ = second;
    }
    return std::string_view(stamp_, stamp_len_);
  }

  std::string disc_, board_;
  static constexpr std::size_t kBatch = 256 * 1024;
  bool exact_names_ = false;
  bool at_ = false;
  bool batch_ = false;
  std::string pending_;  // --batch: the entries not yet written
  Names names_;
  int database_ = -1, log_ = -1;
  long area_count_ = 0, next_area_ = 0;
  std::int64_t files_ = 0, bytes_ = 0;
  char area_[131];
  char entry_[582];
  char stamp_[64];
  std::size_t stamp_len_ = 0;
  std::time_t stamp_second_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  bool exact_names = false, at = false, batch = false, usage = argc < 4;
  for (int i = 4; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--exact-names") {
      exact_names = true;
    } else if (option == "--at") {
      at = true;
    } else if (option == "--batch") {
      batch = true;
    } else {
      usage = true;
    }
  }
  if (usage || (at && !exact_names)) {
    std::fprintf(stderr,
                 "usage: floor walnut|nightowl DISC_DIR BOARD_DIR [--exact-names] [--at] "
                 "[--batch]\n(--at with --exact-names only)\n");
    return 2;
  }
  const std::string family = argv[1];
  Import import(argv[2], argv[3], exact_names, at, batch);
  if (family == "walnut") {
    import.Walnut();
  } else if (family == "nightowl") {
    import.NightOwl();
  } else {
    std::fprintf(stderr, "floor: unknown family %s\n", family.c_str());
    return 2;
  }
  import.Finish();
  return 0;
}
