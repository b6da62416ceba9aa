#include "text/narrow_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/intervention_testing.h"

namespace zelvik {
namespace {

// Whether the text lies in the NarrowedText itself, that is in its inline
// buffer rather than on the heap.
bool isInline(const NarrowedText& narrowed) {
  const auto text = reinterpret_cast<uintptr_t>(narrowed.text());
  const auto object = reinterpret_cast<uintptr_t>(&narrowed);
  return text >= object && text < object + sizeof narrowed;
}

#ifdef _WIN32
// Wine's and a western Windows' ANSI code page is 1252.
const std::string kAnsiEAcute = "\xE9";
#else
const std::string kAnsiEAcute = "\xC3\xA9";
#endif

TEST(NarrowText, NullStaysNull) { EXPECT_EQ(narrowText(nullptr).text(), nullptr); }

TEST(NarrowText, ConvertsToTheThreadCodePage) {
  const struct {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"", ""},  // an empty text stays a text, not null
      {u"key", "key"},
      {u"caf\u00E9", "caf" + kAnsiEAcute},
  };
  for (const auto& c : cases) {
    const NarrowedText narrowed = narrowText(c.wide.c_str());
    ASSERT_NE(narrowed.text(), nullptr);
    EXPECT_EQ(narrowed.text(), c.ansi);
  }
}

// 31 units and the terminator need at most 4 x 32 = 128 bytes, the inline
// buffer; one unit more needs 132 and a heap block. Both give the bytes a
// direct conversion gives.
TEST(NarrowText, UpTo31UnitsStayInlineAndLongerTextGoesToTheHeap) {
  const struct {
    size_t units;
    bool inlineBuffer;
  } cases[] = {{1, true}, {31, true}, {32, false}, {1000, false}};
  for (const auto& c : cases) {
    const std::u16string wide(c.units, u'\u00E9');
    std::string ansi;
    for (size_t i = 0; i < c.units; ++i) ansi += kAnsiEAcute;
    const NarrowedText narrowed = narrowText(wide.c_str());
    ASSERT_NE(narrowed.text(), nullptr) << c.units << " units";
    EXPECT_EQ(narrowed.text(), ansi) << c.units << " units";
    EXPECT_EQ(isInline(narrowed), c.inlineBuffer) << c.units << " units";
  }
}

// An unpaired surrogate has no ANSI form. Windows substitutes its default
// character; strict UTF-8 refuses it, and the result is null so the A export
// reports a bad argument.
TEST(NarrowText, UnpairedSurrogate) {
  const char16_t wide[] = {u'a', 0xD800, u'b', 0};
  const NarrowedText narrowed = narrowText(wide);
#ifdef _WIN32
  ASSERT_NE(narrowed.text(), nullptr);
  EXPECT_STREQ(narrowed.text(), "a?b");
#else
  EXPECT_EQ(narrowed.text(), nullptr);
#endif
}

// A stand-in code page in which every unit but the terminator takes
// `bytesPerUnit` bytes (the unit's low byte repeated), so that the first
// buffer of four bytes a unit can be too small, and whose conversions can be
// made to fail.
enum class Failure { None, OtherError, SizeQuery, SecondConversion };

struct FakeCodePage {
  int bytesPerUnit = 1;
  bool refuseFirstConversion = false;  // "too small" the first time, whatever the buffer
  Failure failure = Failure::None;
  int conversions = 0;  // calls with a buffer
  int unitsSeen = 0;
} fake;

platform::NarrowResult fakeConversion(const char16_t* text, int units, char* out, int outBytes) {
  fake.unitsSeen = units;
  const int needed = fake.bytesPerUnit * (units - 1) + 1;
  if (out == nullptr) return {fake.failure == Failure::SizeQuery ? 0 : needed, false};
  ++fake.conversions;
  if (fake.failure == Failure::OtherError) return {0, false};
  if (fake.failure == Failure::SecondConversion && fake.conversions == 2) return {0, false};
  if (outBytes < needed || (fake.refuseFirstConversion && fake.conversions == 1)) return {0, true};
  int at = 0;
  for (int unit = 0; unit + 1 < units; ++unit) {
    for (int copy = 0; copy < fake.bytesPerUnit; ++copy) out[at++] = static_cast<char>(text[unit]);
  }
  out[at] = '\0';
  return {needed, false};
}

class NarrowTextRetry : public testing::Test {
 protected:
  void SetUp() override {
    fake = FakeCodePage{};
    intervention::narrowConversion = fakeConversion;
  }
  void TearDown() override { intervention::narrowConversion = nullptr; }
};

TEST_F(NarrowTextRetry, HandsTheTerminatorToTheConversion) {
  const NarrowedText narrowed = narrowText(u"abc");
  EXPECT_EQ(fake.unitsSeen, 4);
  EXPECT_STREQ(narrowed.text(), "abc");
  EXPECT_EQ(fake.conversions, 1);
}

// When four bytes a unit are not enough the conversion is asked for the exact
// size and run again into a buffer of that size: the inline one when it fits,
// a heap block otherwise, whichever buffer the first try used.
TEST_F(NarrowTextRetry, ConvertsAgainIntoABufferOfTheSizeAskedFor) {
  const struct {
    const char* name;
    size_t units;
    int bytesPerUnit;
    bool refuseFirstConversion;
    bool inlineBuffer;
  } cases[] = {
      {"inline, then inline", 10, 5, false, true},   // 44 bytes, then 51
      {"inline, then heap", 30, 5, false, false},    // 124 bytes, then 151
      {"heap, then larger heap", 40, 5, false, false},  // 164 bytes, then 201
      {"heap, then inline", 40, 1, true, true},      // 164 bytes refused, then 41
  };
  for (const auto& c : cases) {
    fake = FakeCodePage{};
    fake.bytesPerUnit = c.bytesPerUnit;
    fake.refuseFirstConversion = c.refuseFirstConversion;
    const std::u16string wide(c.units, u'k');
    const NarrowedText narrowed = narrowText(wide.c_str());
    ASSERT_NE(narrowed.text(), nullptr) << c.name;
    EXPECT_EQ(narrowed.text(), std::string(c.units * static_cast<size_t>(c.bytesPerUnit), 'k')) << c.name;
    EXPECT_EQ(isInline(narrowed), c.inlineBuffer) << c.name;
    EXPECT_EQ(fake.conversions, 2) << c.name;
  }
}

// Every way the conversion can fail leaves a null text (and, under the
// sanitizers, no leaked block), short text and long alike.
TEST_F(NarrowTextRetry, AFailedConversionGivesNull) {
  const struct {
    const char* name;
    Failure failure;
    int bytesPerUnit;
  } cases[] = {
      {"first conversion fails for another reason", Failure::OtherError, 1},
      {"the size cannot be had", Failure::SizeQuery, 5},
      {"the second conversion fails", Failure::SecondConversion, 5},
  };
  for (const auto& c : cases) {
    for (const size_t units : {10u, 40u}) {
      fake = FakeCodePage{};
      fake.failure = c.failure;
      fake.bytesPerUnit = c.bytesPerUnit;
      const std::u16string wide(units, u'k');
      EXPECT_EQ(narrowText(wide.c_str()).text(), nullptr) << c.name << ", " << units << " units";
    }
  }
}

}  // namespace
}  // namespace zelvik
