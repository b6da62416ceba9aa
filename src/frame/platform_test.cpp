// The contract of the platform seam's named objects, held to on both sides:
// shared memory whose first creator fixes the size and which vanishes with
// its last handle; mutexes that nest and that pass to the next waiter when
// their owner dies; names that are plain bytes. The same tests run natively
// and under Wine. Memory whose holders were killed is tested where hosts
// meet it, on channels of the real library (tests/api/lifetime_test.cpp).
#include "frame/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform_objects.h"
#include "support/child_process.h"
#include "support/names.h"

namespace zelvik::platform {
namespace {

using test::Mailbox;
using test::Mapping;
using test::Mutex;
using test::sleepForever;

constexpr uint32_t kTwoMegabytes = 2u << 20;

TEST(SharedMemory, FirstCreatorFixesTheSizeAndNewMemoryReadsZero) {
  const std::string name = test::uniqueName("size");
  Mapping first(name, kTwoMegabytes);
  ASSERT_TRUE(first.isOpen());
  EXPECT_EQ(first.size(), kTwoMegabytes);
  EXPECT_TRUE(first.allZero());
  for (uint32_t other : {4u << 20, 1u << 20}) {
    Mapping later(name, other);
    ASSERT_TRUE(later.isOpen());
    EXPECT_EQ(later.size(), kTwoMegabytes);
  }
}

TEST(SharedMemory, ViewsOfOneNameShowTheSameBytes) {
  const std::string name = test::uniqueName("views");
  Mapping first(name, kTwoMegabytes);
  Mapping second(name, kTwoMegabytes);
  ASSERT_TRUE(first.isOpen() && second.isOpen());
  EXPECT_NE(first.data(), second.data());
  first.data()[kTwoMegabytes - 1] = 0x5A;
  EXPECT_EQ(second.data()[kTwoMegabytes - 1], 0x5A);
}

// Checks what the parent wrote, answers at the other end of the memory.
ZELVIK_CHILD(answerInMapping) {
  Mapping mapping(args.at(0), kTwoMegabytes);
  if (!mapping.isOpen()) return 10;
  if (mapping.data()[0] != 'P') return 11;
  mapping.data()[kTwoMegabytes - 1] = 'C';
  return 0;
}

TEST(SharedMemory, TwoProcessesSeeTheSameBytes) {
  const std::string name = test::uniqueName("processes");
  Mapping mapping(name, kTwoMegabytes);
  ASSERT_TRUE(mapping.isOpen());
  mapping.data()[0] = 'P';
  EXPECT_EQ(test::runChild("answerInMapping", {name}), 0);
  EXPECT_EQ(mapping.data()[kTwoMegabytes - 1], 'C');
}

TEST(SharedMemory, LastCloseTakesTheContentsAlong) {
  const std::string name = test::uniqueName("gone");
  {
    Mapping first(name, kTwoMegabytes);
    Mapping second(name, kTwoMegabytes);
    ASSERT_TRUE(first.isOpen() && second.isOpen());
    first.data()[10] = 1;
    first.close();
    EXPECT_EQ(second.data()[10], 1);  // one handle left keeps it
  }
  Mapping again(name, 4u << 20);
  ASSERT_TRUE(again.isOpen());
  EXPECT_EQ(again.size(), 4u << 20);  // created anew, at the new size
  EXPECT_TRUE(again.allZero());
}

// Opens the mapping, raises the flag of the mailbox (args 1) and waits to be
// killed.
ZELVIK_CHILD(holdMappingUntilKilled) {
  Mapping mapping(args.at(0), kTwoMegabytes);
  Mailbox mailbox(args.at(1));
  if (!mapping.isOpen() || !mailbox.isOpen()) return 10;
  mailbox.raise();
  sleepForever();
}

// What a tool sees of memory that other processes hold: looking never makes
// it a holder, so the last close still takes the memory along.
TEST(SharedMemoryFromOutside, TellsAbsentFromHeldAndHoldsNothingItself) {
  const std::string name = test::uniqueName("inspected");
  OsError error = 1;
  EXPECT_EQ(inspectMapping(name.c_str(), &error).state, MappingState::absent);
  EXPECT_EQ(error, 0u);
  {
    Mapping mapping(name, kTwoMegabytes);
    ASSERT_TRUE(mapping.isOpen());
    error = 1;
    EXPECT_EQ(inspectMapping(name.c_str(), &error).state, MappingState::held);
    EXPECT_EQ(error, 0u);
  }
  EXPECT_EQ(inspectMapping(name.c_str()).state, MappingState::absent);
  Mapping again(name, 4u << 20);
  ASSERT_TRUE(again.isOpen());
  EXPECT_EQ(again.size(), 4u << 20);
}

TEST(SharedMemoryFromOutside, MemoryWhoseHolderWasKilledIsNotHeld) {
  const std::string name = test::uniqueName("inspected-killed");
  Mailbox mailbox;
  ASSERT_TRUE(mailbox.isOpen());
  test::ChildProcess holder("holdMappingUntilKilled", {name, mailbox.name()});
  ASSERT_TRUE(mailbox.waitUntilRaised());
  EXPECT_EQ(inspectMapping(name.c_str()).state, MappingState::held);
  holder.kill();
  // Windows removes the object with its last holder. On POSIX it stays,
  // unheld, until an open replaces it (or a library loaded meanwhile by a
  // test beside this one sweeps it away).
  EXPECT_TRUE(test::eventually([&] {
    const MappingState state = inspectMapping(name.c_str()).state;
#ifdef _WIN32
    return state == MappingState::absent;
#else
    return state == MappingState::abandoned || state == MappingState::absent;
#endif
  }));
}

#ifdef _WIN32
TEST(SharedMemoryFromOutside, WindowsNamesNoHoldersAndListsNoMappings) {
  const std::string name = test::uniqueName("unlisted");
  Mapping mapping(name, 4096);
  ASSERT_TRUE(mapping.isOpen());
  EXPECT_FALSE(inspectMapping(name.c_str()).holdersKnown);
  EXPECT_FALSE(listMappings([](const char*, void*) {}, nullptr));
}
#endif

// Takes the mutex, raises the flag of the mailbox while it has it, and gives it
// back.
ZELVIK_CHILD(takeMutexOnce) {
  Mutex mutex(args.at(0));
  Mailbox mailbox(args.at(1));
  if (!mutex.isOpen() || !mailbox.isOpen()) return 10;
  mutex.lock();
  mailbox.raise();
  mutex.unlock();
  return 0;
}

// With this process holding `mutex` once, another process that asks for it
// gets it only after this process's unlock.
void expectOthersWaitForTheUnlock(Mutex& mutex, const std::string& name) {
  Mailbox mailbox;
  ASSERT_TRUE(mailbox.isOpen());
  test::ChildProcess waiter("takeMutexOnce", {name, mailbox.name()});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(mailbox.isRaised()) << "the lock was no lock";
  mutex.unlock();
  EXPECT_EQ(waiter.wait(), 0);
  EXPECT_TRUE(mailbox.isRaised());
}

TEST(NamedMutex, TheOwnerLocksAgainAndOthersWaitForTheLastUnlock) {
  const std::string name = test::uniqueName("nested");
  Mutex mutex(name);
  ASSERT_TRUE(mutex.isOpen());
  mutex.lock();
  mutex.lock();  // a second lock by the owner returns at once
  mutex.unlock();
  expectOthersWaitForTheUnlock(mutex, name);  // one lock is left
}

// Takes the mutex twice, raises the flag of the mailbox and waits to be killed
// without giving it back.
ZELVIK_CHILD(holdMutexUntilKilled) {
  Mutex mutex(args.at(0));
  Mailbox mailbox(args.at(1));
  if (!mutex.isOpen() || !mailbox.isOpen()) return 10;
  mutex.lock();
  mutex.lock();
  mailbox.raise();
  sleepForever();
}

TEST(NamedMutex, ALockWhoseOwnerWasKilledGoesToTheWaiter) {
  const std::string name = test::uniqueName("dead-owner");
  Mutex mutex(name);
  Mailbox mailbox;
  ASSERT_TRUE(mutex.isOpen() && mailbox.isOpen());
  test::ChildProcess owner("holdMutexUntilKilled", {name, mailbox.name()});
  ASSERT_TRUE(mailbox.waitUntilRaised());

  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    mutex.lock();
    granted = true;
    mutex.unlock();  // once: the dead owner's nesting is not inherited
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(granted);
  owner.kill();
  waiter.join();
  EXPECT_TRUE(granted);

  // The lock is a working lock again, not one left broken for good.
  mutex.lock();
  expectOthersWaitForTheUnlock(mutex, name);
}

TEST(NamedMutex, ALockWhoseOwnerThreadEndedGoesToTheNextThread) {
  const std::string name = test::uniqueName("dead-thread");
  Mutex mutex(name);
  ASSERT_TRUE(mutex.isOpen());
  std::thread owner([&] { mutex.lock(); });
  owner.join();
  // Granted, and still a lock after the unlock that gives it back.
  for (int round = 0; round < 2; ++round) {
    mutex.lock();
    expectOthersWaitForTheUnlock(mutex, name);
  }
}

// Names that a channel may have: a '/', "..", blanks, bytes above 0x7F, and
// pairs that an escaping could mix up.
std::vector<std::string> oddNames() {
  const std::string tag = test::uniqueName("odd");
  return {tag + "/a",    "../../" + tag,  tag + "/..",    tag + " with blanks", tag + "caf\xC3\xA9",
          tag + "%2Fa",  tag + "_2Fa",    tag + "%",      tag + "%25",          "/" + tag,
          tag + ".",     tag + "\xE2\x82\xAC"};
}

TEST(ObjectNames, OddNamesAreNamesLikeAnyOther) {
  const std::vector<std::string> names = oddNames();
  std::vector<std::unique_ptr<Mapping>> mappings;
  for (size_t i = 0; i < names.size(); ++i) {
    mappings.push_back(std::make_unique<Mapping>(names[i], 4096));
    ASSERT_TRUE(mappings.back()->isOpen()) << names[i];
    EXPECT_EQ(mappings.back()->data()[0], 0) << names[i] << " met the object of another name";
    mappings.back()->data()[0] = static_cast<uint8_t>(i + 1);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    Mapping again(names[i], 4096);
    ASSERT_TRUE(again.isOpen()) << names[i];
    EXPECT_EQ(again.data()[0], i + 1) << names[i];
    Mutex mutex(names[i] + "_mutex");  // Windows keeps mutexes and mappings in one namespace
    EXPECT_TRUE(mutex.isOpen()) << names[i];
  }
}

TEST(ObjectNames, TheLongestChannelNamesFitWhateverTheirBytes) {
  std::string channel = test::uniqueName("long");
  channel.append(63 - channel.size(), '/');
  Mapping mapping("zelvik_" + channel + "_assoc", 4096);
  EXPECT_TRUE(mapping.isOpen());
  for (const std::string& name : {"zelvik_" + channel + "_mutex_assoc", "zelvik_" + channel + "_mutex_read"}) {
    Mutex mutex(name);
    EXPECT_TRUE(mutex.isOpen()) << name;
  }
}

// Why an open failed, and nothing after one that worked: a stale reason
// would have the tool blame a failure that never happened.
TEST(OsErrors, OpensAndViewsThatWorkReportNoReason) {
  const std::string name = test::uniqueName("reason");
  OsError mappingError = 1, viewError = 1, mutexError = 1;
  const OsHandle mapping = openMapping(name.c_str(), 4096, &mappingError);
  ASSERT_NE(mapping, nullptr);
  const MappedView view = mapView(mapping, &viewError);
  EXPECT_NE(view.data, nullptr);
  const OsHandle mutex = openMutex((name + "_mutex").c_str(), &mutexError);
  EXPECT_NE(mutex, nullptr);
  EXPECT_EQ(mappingError, 0u);
  EXPECT_EQ(viewError, 0u);
  EXPECT_EQ(mutexError, 0u);
  closeMutex(mutex);
  unmapView(view);
  closeMapping(mapping);
}

#ifdef _WIN32
// Windows keeps every kind of named object in one namespace, so a mapping
// cannot be had under a mutex's name: the one refusal Wine makes as Windows
// does.
TEST(OsErrors, AMappingUnderAMutexsNameIsRefusedWithTheReason) {
  const std::string name = test::uniqueName("taken");
  Mutex mutex(name);
  ASSERT_TRUE(mutex.isOpen());
  OsError error = 0;
  EXPECT_EQ(openMapping(name.c_str(), 4096, &error), nullptr);
  EXPECT_EQ(error, 6u);  // ERROR_INVALID_HANDLE
}
#endif

// Words that read after a colon: no capital that only the sentence gave, no
// full stop or line end; a number the system has no words for by its number.
TEST(OsErrors, TheSystemsWordsReadAfterAColon) {
#ifdef _WIN32
  // "Access is denied." on Windows, "Access denied." under Wine.
  const std::string denied = describeOsError(5).text;  // ERROR_ACCESS_DENIED
  ASSERT_EQ(denied.rfind("access ", 0), 0u) << denied;
  EXPECT_EQ(denied.substr(denied.size() - 7), " denied") << denied;
#else
  EXPECT_STREQ(describeOsError(EACCES).text, "permission denied");
  EXPECT_STREQ(describeOsError(ENOSPC).text, "no space left on device");
  EXPECT_STREQ(describeOsError(EMFILE).text, "too many open files");
#endif
  // A number no system defines (on Windows, one with the bit that marks the
  // codes of applications).
  const OsError unknown = 0x20000001;
  const std::string words = describeOsError(unknown).text;
  EXPECT_NE(words.find(std::to_string(unknown)), std::string::npos) << words;
  EXPECT_EQ(words.find_first_of(".\r\n"), std::string::npos) << words;
}

TEST(ProcessSharedSection, IsOneStableBlock) {
  uint8_t* section = processSharedSection();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(processSharedSection(), section);
}

}  // namespace
}  // namespace zelvik::platform
