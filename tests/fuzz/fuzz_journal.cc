// Fuzz target: the journal that undo reads back (tvrcdup.jnl). Any text either is refused or
// decodes to a journal that encodes back to a text decoding to the same journal, so that
// what undo acts on is exactly what a journal can say; and every file it names keeps
// first_write within the length it had before.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/journal.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Same(const tvr::JournalFile& a, const tvr::JournalFile& b) {
  return a.dos_path == b.dos_path && a.existed == b.existed && a.length_before == b.length_before &&
         a.first_write == b.first_write && a.tail_before == b.tail_before &&
         a.length_after == b.length_after && a.tail_after == b.tail_after &&
         a.appended_hash == b.appended_hash && a.shared == b.shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto journal = tvr::Journal::Decode(text);
  if (!journal) return 0;
  for (const tvr::JournalFile& file : journal->files) {
    Require(file.first_write >= 0 && file.first_write <= file.length_before);
  }
  const auto again = tvr::Journal::Decode(journal->Encode());
  Require(again.has_value());
  Require(again->state == journal->state && again->files.size() == journal->files.size());
  Require(again->hash_kind == journal->hash_kind);
  Require(again->run == journal->run && again->begun == journal->begun &&
          again->cut_off == journal->cut_off && again->recoverable == journal->recoverable &&
          again->data_dir == journal->data_dir && again->data_dir_host == journal->data_dir_host &&
          again->first_number == journal->first_number &&
          again->data_files_before == journal->data_files_before);
  for (std::size_t i = 0; i < journal->files.size(); ++i) {
    Require(Same(again->files[i], journal->files[i]));
  }
  return 0;
}
