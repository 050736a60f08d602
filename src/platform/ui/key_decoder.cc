// Decoding of terminal input into events: Esc sequences, control sequences and characters.
#include "platform/ui/key_decoder.h"

#include <climits>
#include <cwchar>

#include "platform/text.h"

namespace tvr::ui {
namespace {

constexpr char32_t kEsc = 27;

// The numbers of a sequence's parameter bytes, "1;3" giving {1, 3}; an empty one counts as 1.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers{0};
  bool empty = true;
  for (char c : text) {
    if (c == ';') {
      if (empty) numbers.back() = 1;
      numbers.push_back(0);
      empty = true;
    } else {
      numbers.back() = numbers.back() * 10 + (c - '0');
      empty = false;
    }
  }
  if (empty) numbers.back() = 1;
  return numbers;
}

}  // namespace

std::vector<Event> KeyDecoder::Feed(const KeyInput& input) {
  if (input.kind == KeyInput::Kind::kByte) {
    // Inside a control sequence bytes are taken as they come: a mouse report's coordinates
    // are bytes, not characters.
    if (state_ == State::kSequence || state_ == State::kMouse) {
      return FeedDecoded(KeyInput::Character(input.ch));
    }
    const std::optional<char32_t> ch = DecodeByte(static_cast<std::uint8_t>(input.ch));
    if (!ch) return {};
    return FeedDecoded(KeyInput::Character(*ch));
  }
  // A timeout or a key cuts a character short: its bytes are dropped.
  multibyte_.clear();
  return FeedDecoded(input);
}

std::optional<char32_t> KeyDecoder::DecodeByte(std::uint8_t byte) {
  if (multibyte_.empty() && byte < 0x80) return byte;  // the same in every locale
  multibyte_.push_back(static_cast<char>(byte));
  for (;;) {
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, multibyte_.data(), multibyte_.size(), &state);
    const bool open = used == static_cast<std::size_t>(-2);
    if (open && multibyte_.size() < MB_LEN_MAX) return std::nullopt;
    if (!open && used != static_cast<std::size_t>(-1)) {
      multibyte_.clear();
      return static_cast<char32_t>(wide);
    }
    // No character of the locale: dropped. The last byte may begin the next one.
    if (multibyte_.size() == 1) {
      multibyte_.clear();
      return std::nullopt;
    }
    multibyte_.erase(0, multibyte_.size() - 1);
    if (static_cast<unsigned char>(multibyte_[0]) < 0x80) {
      const auto ascii = static_cast<char32_t>(multibyte_[0]);
      multibyte_.clear();
      return ascii;
    }
  }
}

std::vector<Event> KeyDecoder::FeedDecoded(const KeyInput& input) {
  std::vector<Event> out;
  const bool byte = input.kind == KeyInput::Kind::kCharacter && input.ch <= 0xFF;
  if ((state_ == State::kSequence || state_ == State::kMouse) && !byte) {
    // Cut short (the wait ran out, or a key came): the sequence is dropped, what cut it counts.
    state_ = State::kIdle;
    FeedIdle(input, out);
    return out;
  }
  switch (state_) {
    case State::kIdle:
      FeedIdle(input, out);
      break;
    case State::kEscape:
      // Alt+letter is Esc and the letter; some terminals send Alt+Down as Esc and Down.
      state_ = State::kIdle;
      if (input.kind == KeyInput::Kind::kEvent && input.event.key == Key::kDown) {
        out.push_back(Event::Of(Key::kAltDown));
      } else if (input.kind == KeyInput::Kind::kCharacter && input.ch == '[') {
        state_ = State::kSequence;
        body_.clear();
      } else if (input.kind == KeyInput::Kind::kCharacter && input.ch > 32 && input.ch < 127) {
        out.push_back(Event::Alt(static_cast<char>(input.ch)));
      } else {
        out.push_back(Event::Of(Key::kEscape));
        FeedIdle(input, out);
      }
      break;
    case State::kSequence:
      // Parameter and intermediate bytes (32 to 63), then the final byte (64 to 126).
      body_.push_back(static_cast<char>(input.ch));
      if (input.ch < 64) {
        // No key sends a sequence this long: it is dropped, and what follows counts.
        if (body_.size() > kMostSequenceBytes) state_ = State::kIdle;
        break;
      }
      if (body_ == "M") {
        state_ = State::kMouse;
        break;
      }
      state_ = State::kIdle;
      if (auto event = DecodeControlSequence(body_)) out.push_back(*event);
      break;
    case State::kMouse:
      body_.push_back(static_cast<char>(input.ch));
      if (body_.size() < 4) break;
      state_ = State::kIdle;
      if (auto event = DecodeControlSequence(body_)) out.push_back(*event);
      break;
  }
  return out;
}

void KeyDecoder::FeedIdle(const KeyInput& input, std::vector<Event>& out) {
  if (input.kind == KeyInput::Kind::kEvent) {
    out.push_back(input.event);
    return;
  }
  if (input.kind == KeyInput::Kind::kTimeout) return;
  const char32_t c = input.ch;
  if (c == kEsc) {
    state_ = State::kEscape;
  } else if (c == '\t') {
    out.push_back(Event::Of(Key::kTab));
  } else if (c == '\r' || c == '\n') {
    out.push_back(Event::Of(Key::kEnter));
  } else if (c == 127 || c == 8) {
    out.push_back(Event::Of(Key::kBackspace));
  } else if (c == 3) {
    out.push_back(Event::Of(Key::kInterrupt));  // the terminal is raw: Ctrl+C is a key
  } else if (c >= 32) {
    // Characters that code page 850 lacks are refused.
    if (auto cp850 = UnicodeToCp850(c); cp850 && *cp850 >= 32) {
      out.push_back(Event::Character(*cp850));
    }
  }
}

std::optional<Event> DecodeControlSequence(std::string_view body) {
  if (body.size() == 4 && body[0] == 'M') {
    // X10 mouse: button, column and row, each plus 32; rows and columns count from 1.
    const int button = static_cast<unsigned char>(body[1]) - 32;
    if ((button & 0x63) != 0) return std::nullopt;  // not a left press (release, motion, wheel)
    return Event::Click(static_cast<unsigned char>(body[3]) - 33,
                        static_cast<unsigned char>(body[2]) - 33);
  }
  if (body.empty()) return std::nullopt;
  const char final_byte = body.back();
  std::string_view params = body.substr(0, body.size() - 1);
  if (params.starts_with('<')) {
    // SGR mouse: "<button;column;row" and M for a press, m for a release.
    const std::vector<int> numbers = Parameters(params.substr(1));
    if (final_byte != 'M' || numbers.size() != 3 || numbers[0] != 0) return std::nullopt;
    return Event::Click(numbers[2] - 1, numbers[1] - 1);
  }
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
  const std::vector<int> numbers = Parameters(params);
  const int modifier = numbers.size() > 1 ? numbers[1] : 1;
  if (final_byte == 'B' && modifier == 3) return Event::Of(Key::kAltDown);
  if (modifier != 1 || numbers.size() > 2) return std::nullopt;
  switch (final_byte) {
    case 'A':
      return Event::Of(Key::kUp);
    case 'B':
      return Event::Of(Key::kDown);
    case 'C':
      return Event::Of(Key::kRight);
    case 'D':
      return Event::Of(Key::kLeft);
    case 'H':
      return Event::Of(Key::kHome);
    case 'F':
      return Event::Of(Key::kEnd);
    case 'Z':
      return Event::Of(Key::kBackTab);
    case '~':
      switch (numbers[0]) {
        case 1:
        case 7:
          return Event::Of(Key::kHome);
        case 3:
          return Event::Of(Key::kDelete);
        case 4:
        case 8:
          return Event::Of(Key::kEnd);
        case 14:
          return Event::Of(Key::kF4);
        case 21:
          return Event::Of(Key::kF10);
        default:
          return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

}  // namespace tvr::ui
