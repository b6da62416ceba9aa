// zelvik.hpp over the real library: the channel that closes itself, views
// in and copies out, and errors as values.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/library.h"
#include "support/names.h"
#include "zelvik.hpp"

namespace zelvik::test {
namespace {

using namespace std::string_view_literals;

// The C++ layer over the test process's own copy of the library.
const Exports& exportsOfTestLibrary() {
  // The initializer runs once, on the first call; later calls return the same table, so a
  // reference to it stays valid after the call.
  static const Exports exports = [] {
    Exports table;
// The export list applies this to each name it holds, so a name in the list that lib() has no
// member for stops the build.
#define ZELVIK_TEST_TAKE(name) table.name = lib().name;
    ZELVIK_CPP_EXPORTS(ZELVIK_TEST_TAKE)
#undef ZELVIK_TEST_TAKE
    return table;
  }();
  return exports;
}

// ASSERT_ can only leave a function that returns nothing, so this helper uses EXPECT_. A name that
// is already open passes too, since that status counts as success.
Channel openChannel(const std::string& name) {
  Result<Channel> opened = Channel::open(name, 2, exportsOfTestLibrary());
  EXPECT_TRUE(opened) << opened.status.message();
  return std::move(*opened);
}

int32_t registeredChannels() { return channelCount(exportsOfTestLibrary()); }

TEST(CppLayer, AChannelClosesItselfAndAMoveHandsTheHandleOver) {
  // Other channels may be registered already, so each count below is relative to this one. From 0
  // the counts run 1, 1, 2, 1 and, after the block, 0.
  const int32_t before = registeredChannels();
  {
    Channel first = openChannel(uniqueName("raii"));
    EXPECT_EQ(registeredChannels(), before + 1);
    Channel second = std::move(first);
    EXPECT_EQ(first.native(), nullptr);
    EXPECT_EQ(registeredChannels(), before + 1);  // the moved-from one closed nothing
    EXPECT_TRUE(second.set("k", "v"));

    Channel third = openChannel(uniqueName("raii"));
    EXPECT_EQ(registeredChannels(), before + 2);
    third = std::move(second);  // closes what third held
    EXPECT_EQ(registeredChannels(), before + 1);
    // The pair was stored through `second`; reading it here shows that `third` took over that
    // channel and did not keep its own, which never held "k".
    EXPECT_EQ(third.get("k").value, "v");
  }
  // Three objects went out of scope but one open handle was left among them, so the count falls by
  // one.
  EXPECT_EQ(registeredChannels(), before);
}

TEST(CppLayer, OpeningReportsNewAndAlreadyOpenAsSuccessAndBadNamesAsFailure) {
  const std::string name = uniqueName("status");
  Result<Channel> first = Channel::open(name, 2, exportsOfTestLibrary());
  ASSERT_TRUE(first);
  EXPECT_EQ(first.status, Code::ok);
  Result<Channel> second = Channel::open(name, 2, exportsOfTestLibrary());
  ASSERT_TRUE(second);
  EXPECT_EQ(second.status, Code::alreadyOpen);
  EXPECT_TRUE(second.status.ok());

  // One character past the longest name accepted, which is 63.
  const std::string tooLong(64, 'n');
  // The `sv` suffix keeps all ten characters of the last name. As a plain C string it would end at
  // "nul", a valid name, and the case would test nothing.
  for (const std::string_view bad : {""sv, std::string_view(tooLong), "nul\0inside"sv}) {
    SCOPED_TRACE(bad.size());
    const Result<Channel> refused = Channel::open(bad, 2, exportsOfTestLibrary());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.status, Code::badArgument);
  }
}

TEST(CppLayer, ValuesComeOutAsCopiesAndMissingOnesAsStatuses) {
  Channel channel = openChannel(uniqueName("values"));
  // The comma is read as a decimal separator: getDouble gives 1.5, while getInt stops at it and
  // gives 1.
  ASSERT_TRUE(channel.set("rate", "1,5"));
  ASSERT_TRUE(channel.set("", "empty key"));
  ASSERT_TRUE(channel.set("blank", ""));

  const Result<std::string> rate = channel.get("rate");
  ASSERT_TRUE(rate);
  EXPECT_EQ(*rate, "1,5");
  EXPECT_EQ(channel.getDouble("rate").value, 1.5);
  EXPECT_EQ(channel.getInt("rate").value, 1);
  EXPECT_EQ(channel.get("").value, "empty key");
  EXPECT_EQ(channel.get("blank").value, "");  // an empty value is a value
  EXPECT_LT(*channel.millisecondsSinceUpdate("rate"), 60000u);
  EXPECT_EQ(channel.contains("rate").value, true);
  // "rat" is a prefix of the stored "rate": a key matches only as a whole.
  EXPECT_EQ(channel.contains("rat").value, false);

  const Result<std::string> missing = channel.get("missing");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.status, Code::notFound);
  EXPECT_EQ(channel.getDouble("missing").status, Code::notFound);
  EXPECT_EQ(channel.millisecondsSinceUpdate("missing").status, Code::notFound);
  EXPECT_EQ(channel.erase("missing"), Code::notFound);

  // Positions start at 0 and follow the order of storing: "rate", the empty key, "blank". Position
  // 3 is the first one past the end.
  EXPECT_EQ(channel.keyAt(0).value, "rate");
  EXPECT_EQ(channel.valueAt(1).value, "empty key");
  EXPECT_EQ(channel.keyAt(3).status, Code::notFound);
  EXPECT_EQ(channel.size().value, 3);
  // An empty text wipes every pair, and the result is the number removed.
  EXPECT_EQ(channel.wipe("").value, 3);
  EXPECT_EQ(channel.size().value, 0);
}

TEST(CppLayer, AtomicUpdatesGiveTheSumOrTheCodeThatRefusedThem) {
  Channel channel = openChannel(uniqueName("atomic"));
  // An absent key counts from 0 and the step defaults to 1: 0 + 1 = 1, then 1 - 5 = -4.
  EXPECT_EQ(channel.increment("n").value, 1);
  EXPECT_EQ(channel.increment("n", -5).value, -4);
  ASSERT_TRUE(channel.set("rate", "1,5"));
  // getInt would read 1 from this text, but an increment needs the whole value to be an integer.
  EXPECT_EQ(channel.increment("rate").status, Code::notANumber);
  ASSERT_TRUE(channel.set("top", "9223372036854775807"));
  EXPECT_EQ(channel.increment("top").status, Code::outOfRange);
  EXPECT_STREQ(Status(Code::outOfRange).message(), "the sum lies outside the 64-bit range");

  EXPECT_TRUE(channel.setIfAbsent("owner", "me"));
  EXPECT_EQ(channel.setIfAbsent("owner", "you"), Code::conflict);
  EXPECT_EQ(channel.compareAndSet("owner", "you", "x"), Code::conflict);
  EXPECT_TRUE(channel.compareAndSet("owner", "me", "you"));
  EXPECT_EQ(channel.get("owner").value, "you");
  // The owner is "you" by now. Cut at the NUL, the expected text would be "y" and the answer a
  // conflict; badArgument shows that the view is refused before any comparison.
  EXPECT_EQ(channel.compareAndSet("owner", "y\0u"sv, "x"), Code::badArgument);
}

TEST(CppLayer, AViewWithANulIsRefusedAndChangesNothing) {
  Channel channel = openChannel(uniqueName("nul"));
  ASSERT_TRUE(channel.set("key", "kept"));
  // Cut at the NUL, this key would be "key" and its value would be overwritten. The erase below
  // would likewise hit the stored pair, so the value and the size are checked at the end.
  EXPECT_EQ(channel.set("key\0tail"sv, "x"), Code::badArgument);
  EXPECT_EQ(channel.set("key", "value\0tail"sv), Code::badArgument);
  EXPECT_EQ(channel.erase("key\0"sv), Code::badArgument);
  EXPECT_EQ(channel.wipe("k\0"sv).status, Code::badArgument);
  EXPECT_EQ(channel.get("key").value, "kept");
  EXPECT_EQ(channel.size().value, 1);
  EXPECT_EQ(crc32("a\0b"sv, exportsOfTestLibrary()).status, Code::badArgument);
}

TEST(CppLayer, AClosedChannelFailsEveryCallWithBadArgument) {
  Channel channel = openChannel(uniqueName("closed"));
  channel.close();
  channel.close();  // a second close does nothing
  // "k" was never stored, so an open channel would answer the reads below with notFound or false;
  // badArgument comes from the closed handle.
  EXPECT_EQ(channel.set("k", "v"), Code::badArgument);
  EXPECT_EQ(channel.get("k").status, Code::badArgument);
  EXPECT_EQ(channel.getInt("k").status, Code::badArgument);
  EXPECT_EQ(channel.contains("k").status, Code::badArgument);
  EXPECT_EQ(channel.size().status, Code::badArgument);
  EXPECT_EQ(channel.keyAt(0).status, Code::badArgument);
}

TEST(CppLayer, RegistryAndUtilities) {
  const std::string name = uniqueName("listed");
  Channel channel = openChannel(name);
  bool listed = false;
  // Other channels may be registered too, so the name is searched for at every position and not
  // expected at a fixed one.
  for (int32_t position = 0; position < registeredChannels(); ++position)
    listed = listed || channelAt(position, exportsOfTestLibrary()).value == name;
  EXPECT_TRUE(listed);
  // The registry has 256 slots, at positions 0 to 255, so this is the first position outside it.
  EXPECT_EQ(channelAt(256, exportsOfTestLibrary()).status, Code::badArgument);

  EXPECT_EQ(crc32("123456789", exportsOfTestLibrary()).value, 0xCBF43926u);
  EXPECT_EQ(md5("abc", exportsOfTestLibrary()).value, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(version(exportsOfTestLibrary()), 4035);
  EXPECT_GT(unixTime(exportsOfTestLibrary()), 1700000000);
}

// Each text is stored and read both ways: the strict read gives a number
// exactly for the texts that are one from the first byte to the last, and
// then the number that the atoi-style read gives.
TEST(CppLayer, StrictNumberReadsTellANumberFromOtherText) {
  Channel channel = openChannel(uniqueName("strict"));
  const auto store = [&channel](std::string_view text) { ASSERT_TRUE(channel.set("n", text)) << text; };

  // A stored text, and the number that the strict read gives, if any.
  struct Case {
    std::string_view text;
    // A double holds every 32-bit integer exactly, so one table type serves both the integer and
    // the decimal reads. `{}` in a row means that the strict read must refuse the text.
    std::optional<double> strict;
  };
  // The reads are passed as callables because they must run after each store; both look at the
  // same key "n".
  const auto check = [&store](const auto& cases, auto strictRead, auto lenientRead) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      store(c.text);
      const auto strict = strictRead();
      if (!c.strict) {
        EXPECT_EQ(strict.status, Code::notANumber);
        EXPECT_TRUE(lenientRead());  // the atoi-style read finds a number in anything
        continue;
      }
      ASSERT_TRUE(strict) << strict.status.message();
      EXPECT_EQ(strict.status, Code::ok);
      EXPECT_EQ(*strict, *c.strict);
      // -0.0 == 0.0 holds, so the comparison above cannot see a lost minus sign. The cast lets the
      // integer reads go through the same check.
      EXPECT_EQ(std::signbit(static_cast<double>(*strict)), std::signbit(*c.strict));
      EXPECT_EQ(*strict, *lenientRead());
    }
  };

  // The limits of the type are accepted and the next number on either side is refused, not
  // clamped: 2147483647 passes, 2147483648 does not.
  const Case integers[] = {
      {"-12", -12}, {"+7", 7}, {"007", 7}, {"0", 0}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"abc", {}}, {"12abc", {}}, {" 12", {}}, {"12 ", {}}, {"1,5", {}}, {"", {}}, {"+", {}}, {"-", {}},
      {"+-5", {}}, {"2147483648", {}}, {"-2147483649", {}}, {"0x10", {}}, {"1e3", {}}};
  check(integers, [&] { return channel.getIntStrict("n"); }, [&] { return channel.getInt("n"); });

  const double infinity = std::numeric_limits<double>::infinity();
  // Either separator is taken, but only once: "1,25e-2" is 1.25 / 100 = 0.0125, "1,5,7" is
  // refused. "1e999" and "1e-400" lie outside what a double can hold, while "0.000e999" is zero
  // whatever its exponent. "infinite" fails because text follows the "inf".
  const Case decimals[] = {
      {"1,5", 1.5}, {"-1,5", -1.5}, {"2.5e3", 2500.0}, {".5", 0.5}, {"5.", 5.0}, {"+4E1", 40.0},
      {"1,25e-2", 0.0125}, {"0.000e999", 0.0}, {"-0", -0.0}, {"inf", infinity}, {"-Infinity", -infinity},
      {"abc", {}}, {"1,5,7", {}}, {"1.5.3", {}}, {"12abc", {}}, {"1e", {}}, {"1e+", {}}, {" 1", {}}, {"1 ", {}},
      {"", {}}, {".", {}}, {",", {}}, {"-", {}}, {"1e999", {}}, {"-1e999", {}}, {"1e-400", {}}, {"infinite", {}},
      {"nan(1)", {}}, {"0x10", {}}};
  check(decimals, [&] { return channel.getDoubleStrict("n"); }, [&] { return channel.getDouble("n"); });
  // NaN equals nothing, itself included, so it cannot be a row of the table. A refused read would
  // fall back to 0.0 below and fail the test.
  store("NaN");
  EXPECT_TRUE(std::isnan(channel.getDoubleStrict("n").value.value_or(0.0)));

  // Not a number is a reading of a value that is there: a missing key, a bad
  // key and a closed channel say so as every read does.
  EXPECT_EQ(channel.getIntStrict("missing").status, Code::notFound);
  EXPECT_EQ(channel.getDoubleStrict("missing").status, Code::notFound);
  // "n" still holds "NaN" here: a key cut at the NUL would find it and give notANumber.
  EXPECT_EQ(channel.getIntStrict("n\0"sv).status, Code::badArgument);
  EXPECT_STREQ(Status(Code::notANumber).message(), "the value is not a number of that type");
  EXPECT_FALSE(Status(Code::notANumber).ok());
  channel.close();
  EXPECT_EQ(channel.getIntStrict("n").status, Code::badArgument);
  EXPECT_EQ(channel.getDoubleStrict("n").status, Code::badArgument);
}

TEST(CppLayer, StrictDecimalsReadTheSameUnderAHostLocaleWithADecimalComma) {
  Channel channel = openChannel(uniqueName("strict-locale"));
  ASSERT_TRUE(channel.set("point", "1.5"));
  ASSERT_TRUE(channel.set("comma", "2,25"));
  // Systems spell the same locale differently; one that can be set is enough for the test to
  // count.
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"};
  bool anyLocale = false;
  for (const char* locale : locales) {
    // A null result means that the locale is not available here, and the current one stays in
    // force.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    anyLocale = true;
    EXPECT_EQ(channel.getDoubleStrict("point").value, 1.5) << locale;
    EXPECT_EQ(channel.getDoubleStrict("comma").value, 2.25) << locale;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow. This
  // must come before the skip, which leaves the function.
  std::setlocale(LC_ALL, "C");
  if (!anyLocale) GTEST_SKIP() << "no locale with a decimal comma on this machine";
}

}  // namespace
}  // namespace zelvik::test
