// Terminal input decoded into events: characters, Esc and Alt, control sequences and clicks.
#include "platform/ui/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvr::ui {
namespace {

// One Character input per character of `text`.
std::vector<KeyInput> Chars(std::u32string_view text) {
  std::vector<KeyInput> inputs;
  for (char32_t c : text) inputs.push_back(KeyInput::Character(c));
  return inputs;
}

std::vector<KeyInput> Join(std::initializer_list<std::vector<KeyInput>> parts) {
  std::vector<KeyInput> inputs;
  for (const auto& part : parts) inputs.insert(inputs.end(), part.begin(), part.end());
  return inputs;
}

const std::vector<KeyInput> kWait = {KeyInput::Timeout()};
std::vector<KeyInput> Named(const Event& event) { return {KeyInput::Named(event)}; }

// Input fed one at a time, as the terminal backend does, with the wait after Esc running out
// where kWait stands.
TEST(KeyDecoderTest, InputStreamsGiveTheirEvents) {
  const char32_t x10_col = 39 + 33, x10_row = 15 + 33;
  const struct {
    const char* label;
    std::vector<KeyInput> inputs;
    std::vector<Event> events;
    bool open = false;  // a sequence still open at the end
  } cases[] = {
      {"characters as code page 850 bytes",
       Chars(U"a\u00e9"),
       {Event::Character('a'), Event::Character(0x82)}},
      {"a character that code page 850 lacks is dropped", Chars(U"\u20ac"), {}},
      {"Tab, Enter as CR or LF, Backspace as DEL or BS; other controls dropped",
       Chars(U"\t\r\n\x7f\x08\x01"),
       {Event::Of(Key::kTab), Event::Of(Key::kEnter), Event::Of(Key::kEnter),
        Event::Of(Key::kBackspace), Event::Of(Key::kBackspace)}},
      {"Esc waits for what follows", Chars(U"\x1b"), {}, true},
      {"a lone Esc once the wait runs out",
       Join({Chars(U"\x1b"), kWait}),
       {Event::Of(Key::kEscape)}},
      {"Esc and a letter: Alt+letter, its case kept",
       Chars(U"\x1bo\x1bO"),
       {Event::Alt('o'), Event::Alt('O')}},
      {"Esc Esc: a lone Esc, then another wait",
       Join({Chars(U"\x1b\x1b"), kWait}),
       {Event::Of(Key::kEscape), Event::Of(Key::kEscape)}},
      {"Esc and a blank: Esc, then the blank typed",
       Chars(U"\x1b "),
       {Event::Of(Key::kEscape), Event::Character(' ')}},
      {"Esc and Enter: Esc, then Enter",
       Chars(U"\x1b\r"),
       {Event::Of(Key::kEscape), Event::Of(Key::kEnter)}},
      {"Esc and the terminal's Down: Alt+Down",
       Join({Chars(U"\x1b"), Named(Event::Of(Key::kDown))}),
       {Event::Of(Key::kAltDown)}},
      {"Esc and another named key: Esc, then the key",
       Join({Chars(U"\x1b"), Named(Event::Of(Key::kF4))}),
       {Event::Of(Key::kEscape), Event::Of(Key::kF4)}},
      {"Esc and a resize: Esc, then the resize",
       Join({Chars(U"\x1b"), Named(Event::Of(Key::kResize))}),
       {Event::Of(Key::kEscape), Event::Of(Key::kResize)}},
      {"a named key or click passes through", Named(Event::Click(3, 4)), {Event::Click(3, 4)}},
      {"a control sequence", Chars(U"\x1b[1;3B"), {Event::Of(Key::kAltDown)}},
      {"an unknown control sequence is dropped, not typed",
       Chars(U"\x1b[15~x"),
       {Event::Character('x')}},
      {"an X10 click, its three bytes read whole",
       Chars(std::u32string{U'\x1b', U'[', U'M', U' ', x10_col, x10_row}),
       {Event::Click(15, 39)}},
      {"an X10 click whose column byte looks like a final byte",
       Chars(std::u32string{U'\x1b', U'[', U'M', U' ', U'A', U'!'}),
       {Event::Click(0, 32)}},
      {"a sequence cut short by the wait is dropped",
       Join({Chars(U"\x1b[1;"), kWait, Chars(U"a")}),
       {Event::Character('a')}},
      {"a sequence cut short by a named key: dropped, the key kept",
       Join({Chars(U"\x1b[1"), Named(Event::Of(Key::kUp))}),
       {Event::Of(Key::kUp)}},
      {"a click report cut short is dropped", Join({Chars(U"\x1b[M "), kWait}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    KeyDecoder decoder;
    std::vector<Event> events;
    for (const KeyInput& input : c.inputs) {
      for (const Event& event : decoder.Feed(input)) events.push_back(event);
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(decoder.pending(), c.open);
  }
}

// What terminals under tmux or screen send for keys their TERM does not name: decoded, or
// dropped whole, never typed into the focused box.
TEST(DecodeControlSequenceTest, KnownKeysAndClicksDecodeAndOthersAreDropped) {
  const std::string x10_press = {'M', ' ', static_cast<char>(39 + 33), static_cast<char>(15 + 33)};
  const std::string x10_release = {'M', '#', static_cast<char>(39 + 33),
                                   static_cast<char>(15 + 33)};
  const std::string x10_wheel = {'M', '`', '!', '!'};
  const struct {
    const char* label;
    std::string body;
    std::optional<Event> event;
  } cases[] = {
      {"Alt+Down", "1;3B", Event::Of(Key::kAltDown)},
      {"Down", "B", Event::Of(Key::kDown)},
      {"Up with an explicit no-modifier", "1;1A", Event::Of(Key::kUp)},
      {"Right", "C", Event::Of(Key::kRight)},
      {"Left", "D", Event::Of(Key::kLeft)},
      {"Home as CSI H", "H", Event::Of(Key::kHome)},
      {"End as CSI F", "F", Event::Of(Key::kEnd)},
      {"Home as 1~", "1~", Event::Of(Key::kHome)},
      {"Home as 7~", "7~", Event::Of(Key::kHome)},
      {"End as 4~", "4~", Event::Of(Key::kEnd)},
      {"End as 8~", "8~", Event::Of(Key::kEnd)},
      {"Delete", "3~", Event::Of(Key::kDelete)},
      {"Shift+Tab", "Z", Event::Of(Key::kBackTab)},
      {"F4", "14~", Event::Of(Key::kF4)},
      {"F10", "21~", Event::Of(Key::kF10)},
      {"SGR left press at column 39, row 15", "<0;40;16M", Event::Click(15, 39)},
      {"SGR release", "<0;40;16m", std::nullopt},
      {"SGR right press", "<2;40;16M", std::nullopt},
      {"X10 left press at column 39, row 15", x10_press, Event::Click(15, 39)},
      {"X10 release", x10_release, std::nullopt},
      {"X10 wheel", x10_wheel, std::nullopt},
      {"Shift+Down", "1;2B", std::nullopt},
      {"Ctrl+Home", "1;5~", std::nullopt},
      {"F5", "15~", std::nullopt},
      {"cut off before its final byte", "1;3", std::nullopt},
      {"nothing after Esc [", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DecodeControlSequence(c.body), c.event);
  }
}

}  // namespace
}  // namespace tvr::ui
