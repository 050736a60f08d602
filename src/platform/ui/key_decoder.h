// What the terminal sends, turned into the toolkit's events without curses: the backend reads
// characters and the keys its terminal description names, and feeds them here one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/screen.h"

namespace tvr::ui {

// How long the backend waits for the next input while a sequence is open (after Esc, or
// inside a control sequence) before it feeds KeyInput::Timeout(): it tells a lone Esc from
// Esc and a letter, which is how terminals send Alt+letter.
inline constexpr int kEscapeDelayMs = 50;

// One thing read from the terminal.
struct KeyInput {
  enum class Kind : std::uint8_t {
    kCharacter,  // `ch`, a character already decoded
    kByte,       // `ch`, one byte as the terminal sent it, decoded here in the locale
    kEvent,      // `event`: a key the terminal description named, a click or a resize
    kTimeout,    // nothing came within kEscapeDelayMs
  };
  Kind kind = Kind::kTimeout;
  char32_t ch = 0;
  Event event;

  static KeyInput Character(char32_t c) { return KeyInput{Kind::kCharacter, c, {}}; }
  static KeyInput Byte(std::uint8_t b) { return KeyInput{Kind::kByte, b, {}}; }
  static KeyInput Named(const Event& e) { return KeyInput{Kind::kEvent, 0, e}; }
  static KeyInput Timeout() { return KeyInput{}; }
};

// Bytes are decoded in the locale of the calling thread (LC_CTYPE): a multibyte character
// is read to its end; bytes that the locale cannot decode (a UTF-8 letter under the C locale,
// say) are dropped, and a byte that cuts a character short begins the next one. No sequence
// stays open past a few bytes or a timeout, so whatever the terminal sends, the keys after
// it are taken.
class KeyDecoder {
 public:
  // The events that `input` completes, in the order they happened: none while a sequence
  // stays open or for input that means nothing (control characters, characters that code
  // page 850 lacks, bytes the locale cannot decode, unknown sequences), two when a key cuts
  // an Esc short (Esc, then the key).
  std::vector<Event> Feed(const KeyInput& input);

  // Whether a sequence or a multibyte character is open: the next input is to be fed within
  // kEscapeDelayMs, or KeyInput::Timeout().
  bool pending() const { return state_ != State::kIdle || !multibyte_.empty(); }

  // The most bytes a control sequence may hold after Esc and "[" before it is dropped as
  // none that any key sends.
  static constexpr std::size_t kMostSequenceBytes = 32;

 private:
  enum class State : std::uint8_t {
    kIdle,
    kEscape,    // Esc read
    kSequence,  // Esc and "[" read; `body_` holds the bytes since
    kMouse,     // an X10 mouse report: "M" read, its three bytes to come
  };
  // `input` read with no sequence open.
  void FeedIdle(const KeyInput& input, std::vector<Event>& out);
  // `input` with its bytes, if any, already decoded.
  std::vector<Event> FeedDecoded(const KeyInput& input);
  // The character that `byte` completes in the locale; nullopt while one is open or when the
  // bytes make none (they are dropped).
  std::optional<char32_t> DecodeByte(std::uint8_t byte);

  State state_ = State::kIdle;
  std::string body_;
  std::string multibyte_;  // the bytes of a character not yet complete
};

// The event of a control sequence that the terminal's description does not name: terminals
// under tmux or screen send keys that their TERM lacks. `body` is what follows Esc and "[":
// parameter bytes, the final byte, and for an X10 mouse report ("M") its three bytes.
// Decodes Up, Down, Left, Right, Home, End, Delete, Shift+Tab, F4, F10, Alt+Down and left
// button presses (X10 or SGR); nullopt for any other sequence, which is dropped, not typed.
std::optional<Event> DecodeControlSequence(std::string_view body);

}  // namespace tvr::ui
