// Terminal input decoded into events: characters, Esc and Alt, control sequences and clicks.
#include "platform/ui/key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tvr::ui {
namespace {

// One Character input per character of `text`.
std::vector<KeyInput> Chars(std::u32string_view text) {
  // These inputs are whole characters, so tests built on them bypass the locale decoding that
  // single bytes go through.
  std::vector<KeyInput> inputs;
  for (char32_t c : text) inputs.push_back(KeyInput::Character(c));
  return inputs;
}

// Puts a timeout or a named key between stretches of text, which a string literal alone could not
// express.
std::vector<KeyInput> Join(std::initializer_list<std::vector<KeyInput>> parts) {
  std::vector<KeyInput> inputs;
  for (const auto& part : parts) inputs.insert(inputs.end(), part.begin(), part.end());
  return inputs;
}

// A list of one, so that Join takes it like any other piece.
const std::vector<KeyInput> kWait = {KeyInput::Timeout()};
std::vector<KeyInput> Named(const Event& event) { return {KeyInput::Named(event)}; }

// Input fed one at a time, as the terminal backend does, with the wait after Esc running out
// where kWait stands.
TEST(KeyDecoderTest, InputStreamsGiveTheirEvents) {
  // An X10 report sends each coordinate as one byte, counted from 1 and raised by 32. Column 39
  // goes out as 72, the letter H, and row 15 as 48, the digit 0, so the bytes look like ordinary
  // characters and must be read by count.
  const char32_t x10_col = 39 + 33, x10_row = 15 + 33;
  // Several rows pin down how Esc is resolved. A second Esc releases the first and starts a wait
  // of its own, and a capital O after Esc is Alt+O, not the start of a longer sequence. In the
  // second X10 row the column byte is A, 65 - 33 = 32, and the row byte is !, 33 - 33 = 0; taking
  // A for a final byte would end the sequence early and type the exclamation mark.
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
    // A new decoder for each row, because an unfinished sequence carries over from one Feed to the
    // next.
    KeyDecoder decoder;
    std::vector<Event> events;
    for (const KeyInput& input : c.inputs) {
      // One input can give no event or several: the blank after Esc releases both the Esc and the
      // blank.
      for (const Event& event : decoder.Feed(input)) events.push_back(event);
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(decoder.pending(), c.open);
  }
}

// Bytes as the terminal sends them, decoded in the locale of the thread (set for the scope).
class LocaleScope {
 public:
  // A locale the system lacks leaves both members null and the thread's locale untouched, so a
  // caller has to check ok() before relying on it.
  explicit LocaleScope(const char* name)
      : locale_(newlocale(LC_CTYPE_MASK, name, nullptr)),
        old_(locale_ == nullptr ? nullptr : uselocale(locale_)) {}
  // The old locale goes back before the new one is freed, since a locale still in use by the
  // thread must not be freed.
  ~LocaleScope() {
    if (locale_ == nullptr) return;
    uselocale(old_);
    freelocale(locale_);
  }
  bool ok() const { return locale_ != nullptr; }

 private:
  // Must stay ahead of old_, whose initializer reads it.
  locale_t locale_;
  locale_t old_;
};

std::vector<KeyInput> Bytes(std::string_view bytes) {
  std::vector<KeyInput> inputs;
  // Where char is signed, bytes from 0x80 up are negative; the cast gives back their value from 0
  // to 255.
  for (const char b : bytes) inputs.push_back(KeyInput::Byte(static_cast<std::uint8_t>(b)));
  return inputs;
}

// The decoder belongs to the caller and is not reset, so whatever one call leaves open is
// continued by the next.
std::vector<Event> FeedAll(KeyDecoder& decoder, const std::vector<KeyInput>& inputs) {
  std::vector<Event> events;
  for (const KeyInput& input : inputs) {
    for (const Event& event : decoder.Feed(input)) events.push_back(event);
  }
  return events;
}

TEST(KeyDecoderTest, BytesAreDecodedInTheLocaleAndWhatItCannotDecodeIsDropped) {
  const Event a = Event::Character('a'), b = Event::Character('b'), c = Event::Character('c');
  const Event e_acute = Event::Character(0x82);  // in code page 850
  // Some literals are split because a hex escape runs on through every hex digit after it, and the
  // letters a, b and c are hex digits. In the row with 0xe2, that byte announces three bytes but
  // 0xc3 cannot continue it; 0xe2 is dropped and 0xc3 starts a new character, completed by 0xa9.
  const struct {
    const char* label;
    const char* locale;
    std::string bytes;
    std::vector<Event> events;
  } cases[] = {
      {"UTF-8: e acute is one character",
       "C.UTF-8",
       "\xc3\xa9"
       "abc",
       {e_acute, a, b, c}},
      {"C: the bytes of e acute are dropped, the keys after them taken",
       "C",
       "\xc3\xa9"
       "abc\x1b"
       "q\x03",
       {a, b, c, Event::Alt('q'), Event::Of(Key::kInterrupt)}},
      {"UTF-8: a character cut short by a letter: the letter counts",
       "C.UTF-8",
       "\xc3"
       "a",
       {a}},
      {"UTF-8: a stray continuation byte is dropped",
       "C.UTF-8",
       "\xa9"
       "b",
       {b}},
      {"UTF-8: a lead byte cut short by another character", "C.UTF-8", "\xe2\xc3\xa9", {e_acute}},
      {"C: Esc, then a byte of no character, then Esc",
       "C",
       "\x1b\xff\x1b"
       "c",
       {Event::Of(Key::kEscape), Event::Alt('c')}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    const LocaleScope locale(k.locale);
    // Without the requested locale the bytes would be decoded in the thread's previous one and the
    // expected events would mean nothing.
    ASSERT_TRUE(locale.ok());
    KeyDecoder decoder;
    EXPECT_EQ(FeedAll(decoder, Bytes(k.bytes)), k.events);
    EXPECT_FALSE(decoder.pending());
  }
}

// Whatever bytes come, the decoder never stays open for long, a timeout always closes it, and
// the keys that follow mean what they always mean: Ctrl+C, Esc, Alt+Q and a letter.
TEST(KeyDecoderTest, RandomBytesNeverHoldTheKeysAfterThem) {
  // The two locales stress different paths: in UTF-8 high bytes can join into characters or break
  // off halfway, while in C they stand for no character.
  for (const char* name : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(name);
    const LocaleScope locale(name);
    ASSERT_TRUE(locale.ok());
    // A fixed seed gives the same sequence on each run, so the round named in a failure can be
    // repeated.
    std::mt19937 random(20261226);
    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(round);
      KeyDecoder decoder;
      const int length = static_cast<int>(random() % 64);
      std::size_t open_run = 0;  // bytes in a row fed while open, with no event out
      for (int i = 0; i < length; ++i) {
        // Mostly bytes from anywhere, with Esc, "[" and the high half often, and now and
        // then a timeout or a named key.
        const unsigned pick = random() % 16;
        // Stands for the picks from 5 to 15; the lower ones replace it below. A pick of 4 forces
        // the top bit, giving a byte from 0x80 to 0xff.
        KeyInput input = KeyInput::Byte(static_cast<std::uint8_t>(random()));
        if (pick == 0) input = KeyInput::Timeout();
        if (pick == 1) input = KeyInput::Named(Event::Of(Key::kDown));
        if (pick == 2) input = KeyInput::Byte(0x1b);
        if (pick == 3) input = KeyInput::Byte('[');
        if (pick == 4) input = KeyInput::Byte(static_cast<std::uint8_t>(0x80 | random()));
        const std::vector<Event> events = decoder.Feed(input);
        for (const Event& event : events) {
          if (event.key == Key::kCharacter) {
            // Control codes have to come out as named keys or be dropped, not as typed characters.
            EXPECT_GE(event.ch, 32);
          }
        }
        // An event out, or a decoder that has closed, starts the count again.
        open_run = decoder.pending() && events.empty() ? open_run + 1 : 0;
        // Puts a limit on how many inputs in a row can be swallowed by a sequence that does not
        // finish.
        ASSERT_LE(open_run, KeyDecoder::kMostSequenceBytes + 4);
      }
      // The events of this timeout are ignored, as the random bytes may have ended in an Esc; what
      // counts is that the checks below start from a closed decoder.
      decoder.Feed(KeyInput::Timeout());
      ASSERT_FALSE(decoder.pending());
      EXPECT_EQ(FeedAll(decoder, Bytes("\x03")), std::vector<Event>{Event::Of(Key::kInterrupt)});
      EXPECT_EQ(FeedAll(decoder, {KeyInput::Byte(0x1b), KeyInput::Timeout()}),
                std::vector<Event>{Event::Of(Key::kEscape)});
      // Alt takes just the one letter after Esc, so the z is typed as itself.
      EXPECT_EQ(FeedAll(decoder, Bytes("\x1bqz")),
                (std::vector<Event>{Event::Alt('q'), Event::Character('z')}));
    }
  }
}

// What terminals under tmux or screen send for keys their TERM does not name: decoded, or
// dropped whole, never typed into the focused box.
TEST(DecodeControlSequenceTest, KnownKeysAndClicksDecodeAndOthersAreDropped) {
  // The bodies leave out the leading Esc and bracket. The byte after M is 32 plus the button code:
  // a blank is 0, the left press, and # is 3, a release.
  const std::string x10_press = {'M', ' ', static_cast<char>(39 + 33), static_cast<char>(15 + 33)};
  const std::string x10_release = {'M', '#', static_cast<char>(39 + 33),
                                   static_cast<char>(15 + 33)};
  // The backquote is 96, that is 32 + 64, the code of a wheel step; the position bytes mean row 0,
  // column 0.
  const std::string x10_wheel = {'M', '`', '!', '!'};
  // SGR reports write their coordinates in decimal, counted from 1, so 40;16 is column 39, row 15,
  // and a small m at the end marks a release. In cursor keys the second number is the modifier: 1
  // is none and 3 is Alt. Shift (2) is dropped with its key and not mistaken for the plain arrow.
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
