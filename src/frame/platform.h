// The platform seam: every operating-system service the library uses (and
// those that its tool adds, to look at shared memory and locks from
// outside), and nothing else. Everything above this header is plain C++ over byte spans and
// opaque handles, written once. The services have two sides, and CMake
// (src/CMakeLists.txt) compiles one of them: the POSIX side is the files in
// src/frame/posix/, the Win32 side the files in src/frame/win32/, each with
// the shared library's entry point among them. Only the files of those two
// folders include <windows.h> or POSIX headers.
//
// Every function here may be called from any thread. None throws.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zelvik::platform {

// An opaque kernel object: a HANDLE on Windows, the POSIX side's own record
// elsewhere. Null means "no object".
using OsHandle = void*;

// Whether a channel's objects are this library's own. On Windows they are
// not: the channel's named memory and locks are what programs built apart
// from this library open too, so every call takes the locks those programs
// expect and keeps only the bytes they know. On POSIX they are, and the
// library keeps beside them what makes reads fast: a sequence word beside
// the data lock, so that readers take no lock, an index of the keys, and a
// string pool guarded by a lock of the process rather than a named one; and
// it lays the records out so that a change touches only its own record.
#ifdef _WIN32
constexpr bool kChannelsAreOurOwn = false;
#else
constexpr bool kChannelsAreOurOwn = true;
#endif

// Why the platform refused an object, in its own numbers: an errno value on
// POSIX, a GetLastError() code on Windows. The opens and mapView below take
// an optional `error`; when it is given they write the reason of a failure
// into it, or 0 when they did not fail.
using OsError = uint32_t;

struct OsErrorText {
  char text[256];
};
// The system's words for `error`, shaped to follow a colon in a sentence
// ("permission denied", "no space left on device"); a number the system has
// no words for is named by its number.
OsErrorText describeOsError(OsError error);

// ---------------------------------------------------------------------------
// Named shared memory
//
// openMapping creates the object `name` with `bytes` bytes, or opens it when
// it exists already; the first creator fixes the size and later opens get the
// object at that first size, whatever they pass. New memory reads as zero.
// All views of one name, in every process, show the same bytes at once. The
// object and its contents vanish when the last handle on it is closed in
// every process, processes that died without closing included.
// Returns null when the platform refuses the name or the memory.
//
// `backing` says when the memory is set aside. Whole: all of it when the
// object is created, so that a system short of memory refuses the open rather
// than a later write. AsReserved: only as far as reserveMapping has asked,
// for an object of which most is seldom or never written; a write past that
// may end the process on POSIX when the system has no memory left for it.
enum class Backing { whole, asReserved };
OsHandle openMapping(const char* name, uint32_t bytes, OsError* error = nullptr, Backing backing = Backing::whole);

// Sets aside the first `bytes` of an object opened AsReserved (of any opener,
// in any process), so that writing them cannot fail for want of memory. True
// when they are set aside; false, with nothing else changed, when the system
// has not that much left. Windows sets aside every mapping whole when it is
// created, so there this always succeeds.
bool reserveMapping(OsHandle mapping, uint32_t bytes);

struct MappedView {
  uint8_t* data = nullptr;  // null when the view could not be made
  uint32_t size = 0;        // the object's size, which its first creator fixed
};

// Maps the whole object, read and write.
MappedView mapView(OsHandle mapping, OsError* error = nullptr);
void unmapView(MappedView view);
void closeMapping(OsHandle mapping);

// ---------------------------------------------------------------------------
// Named shared memory seen from outside
//
// For a tool that shows what other processes hold; nothing on an export's
// path calls these. Neither creates, joins or removes an object.
//
// What is found under a name:
//   absent     no object of that name
//   held       an object that some process holds open, the caller included
//   abandoned  an object whose holders all ended without closing it; only
//              the POSIX side can find one (its next open replaces it),
//              Windows removes such an object with its last holder
//   unknown    the platform would not say; `error` then says why
enum class MappingState { absent, held, abandoned, unknown };

struct MappingInspection {
  MappingState state = MappingState::unknown;
  // Whether `holders` says who holds a held object: the POSIX side reads the
  // kernel's list of file locks, Windows has no such list.
  bool holdersKnown = false;
  uint32_t holderCount = 0;  // the processes holding it, when known
  static constexpr uint32_t kListedHolders = 16;
  uint32_t holders[kListedHolders] = {};  // the first of their ids, ascending
};
MappingInspection inspectMapping(const char* name, OsError* error = nullptr);

// Calls `visit` with the name (as openMapping takes it) of each of the
// user's shared memory objects and returns true, or returns false when the
// platform keeps no list of them to read, as on Windows.
bool listMappings(void (*visit)(const char* name, void* context), void* context);

// ---------------------------------------------------------------------------
// Named mutexes
//
// One name is one lock across every thread of every process. Ownership
// belongs to a thread and nests: the owner may lock again and unlocks once per
// lock. A lock whose owner died (thread or process) is granted to the next
// waiter, which proceeds as owner and is told so: what the lock guards may be
// half changed. The wait has no time limit.
OsHandle openMutex(const char* name, OsError* error = nullptr);  // creates or opens; null on failure
// The same for code that must not wait on another process, the library's
// load: on POSIX, where opening an object waits while another process opens
// or closes one of that name, it gives null at once then (EWOULDBLOCK).
// Windows never waits to open a mutex.
OsHandle openMutexWithoutWaiting(const char* name, OsError* error = nullptr);

// A named mutex with a sequence word beside it, for the data lock of a
// channel whose readers take no lock: its holders make the word odd for the
// span of each change of what it guards and even again after it, and a
// reader keeps what it read only when the word was even and unchanged around
// the read. POSIX only (Windows keeps its named mutexes as other programs
// know them; see kChannelsAreOurOwn). A mutex of the same name made without
// the word, by an older build, is refused, and such a build refuses this
// one: no writer can change what the lock guards without moving the word.
OsHandle openSequencedMutex(const char* name, OsError* error = nullptr);
// The word of a mutex opened by openSequencedMutex; null for any other.
std::atomic<uint32_t>* sequenceWordOf(OsHandle mutex);

// A mutex of this process alone, with the ownership of the named ones (a
// thread's, nesting), for what the threads of one process share; lockMutex,
// unlockMutex and closeMutex take it. POSIX only.
OsHandle openProcessMutex(OsError* error = nullptr);

enum class LockOutcome {
  acquired,   // the caller owns the lock
  ownerDied,  // the caller owns the lock, which the previous owner held when it died
  failed,     // the caller does not own the lock: the wait failed (a lock made unusable, a bad handle)
};
// Waits for the lock; a null handle fails.
LockOutcome lockMutex(OsHandle mutex);
void unlockMutex(OsHandle mutex);
void closeMutex(OsHandle mutex);

// ---------------------------------------------------------------------------
// Locks seen from outside
//
// For a tool that says what a call waits for; nothing on an export's path
// calls these. Each finds out without waiting, without creating an object
// and without becoming one of its holders.
//
// The POSIX side has a lock of its own under each named object besides the
// mutexes: opening and closing a mapping, a mutex or the process-shared
// section run under the creation lock of its name, so a process stopped
// there keeps every other open and close of that name waiting. Windows has
// no such lock: there it is always free.
enum class LockState { free, held, unknown };

struct LockHolding {
  LockState state = LockState::unknown;  // unknown: the platform would not say
  // Whether the fields below say who holds a held lock. Linux tells: a
  // mutex keeps its owner's thread, and the kernel lists the holders of file
  // locks. Windows does not.
  bool holderKnown = false;
  uint32_t process = 0;
  uint32_t thread = 0;   // the thread that owns a mutex; 0 for a creation lock
  bool stopped = false;  // the process is stopped (a signal, a debugger)
};

// The mutex `name` itself (free when there is none of that name). On POSIX
// it is unknown while its creation lock is held.
LockHolding probeMutex(const char* name);

// The creation lock of the mutex or the mapping `name`.
enum class ObjectType { mutex, mapping };
LockHolding probeCreationLock(ObjectType type, const char* name);

// The creation lock of the process-shared section of the library file at
// `libraryFile`.
LockHolding probeSectionCreationLock(const char* libraryFile);

// ---------------------------------------------------------------------------
// The process-shared section: kSharedSectionBytes that every process which
// loaded the same library file sees as one copy. Zero when the first such
// process loads the library; gone when the last one has unloaded it. Another
// copy of the file, at another path, has a section of its own. Null only when
// the POSIX side could not create it.
constexpr uint32_t kSharedSectionBytes = 51200;
uint8_t* processSharedSection();

// ---------------------------------------------------------------------------
// Time
//
// Milliseconds since system start, unsigned 32-bit, wrapping: differences
// are taken modulo 2^32.
uint32_t tickCount();

// Whole seconds since 1970-01-01 00:00:00 UTC, the fraction of the current
// second dropped: every call within one second gives the same value.
int64_t unixSeconds();

// The current date and time in UTC, to the millisecond.
struct UtcTime {
  uint16_t year = 0;
  uint16_t month = 0;  // 1 to 12
  uint16_t day = 0;    // 1 to 31
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};
UtcTime currentUtcTime();

// ---------------------------------------------------------------------------
// Code pages
//
// UTF-16 text in, text of the calling thread's ANSI code page out (UTF-8 on
// POSIX). Converts exactly `units` units (the caller counts the terminator
// in when it wants one out) into `out` of `outBytes` bytes and returns the
// bytes written. With `out` null and `outBytes` 0 it returns the bytes the
// conversion needs. Returns 0 on failure; `bufferTooSmall` then tells
// whether a larger buffer would have done.
struct NarrowResult {
  int bytes = 0;
  bool bufferTooSmall = false;
};
NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes);

// NUL-terminated text of the system's ANSI code page in, NUL-terminated
// UTF-16 out, at most `outUnits` units; returns the units written, the
// terminator included, or 0 when `out` is too small (it then holds an empty
// text). No text fails otherwise: on POSIX bytes that are no UTF-8 become
// U+FFFD, one for each longest start of a sequence that could have been
// valid, and no text needs more units than it has bytes.
int widenFromSystemCodePage(const char* text, char16_t* out, int outUnits);

// Units before the terminator.
int wideLength(const char16_t* text);

// ---------------------------------------------------------------------------
// Fault capture
//
// A processor fault (access violation, paging error, misaligned access,
// illegal or privileged instruction, integer or floating-point arithmetic
// trap) on a thread that has a capture in force is recorded into the
// innermost capture, which is then left, and the thread resumes at that
// capture's setjmp with the value 1. Anything else (a stack overflow, heap
// corruption, a signal sent by another process, another runtime's exception)
// and any fault on a thread with no capture in force goes on to whatever
// handler was installed before the library's: the host's own crash handling
// is never swallowed.
//
// On POSIX the record is made in the Windows terms the fault log uses: the
// signal becomes the matching exception code (SIGSEGV an access violation
// with the kind of access and the address as its two parameters), and the
// registers are the x86-64 ones (RAX ... RIP, 16 digits).
//
// The capture is a plain record with no destructor, since the jump skips
// every destructor between the fault and the setjmp.
struct FaultRegister {
  const char* name;  // "EAX" ... "EIP" on Windows, "RAX" ... "RIP" on x86-64
  uint64_t value;
};

struct FaultRecord {
  uint32_t code = 0;            // the Windows exception code (0xC0000005 for an access violation)
  uint32_t flags = 0;           // the exception record's flags word; 0 when execution could continue
  uintptr_t address = 0;        // the instruction that faulted
  uint32_t parameterCount = 0;  // entries of `parameters` in use
  uintptr_t parameters[15] = {};
  int registerHexDigits = 8;    // printing width of a register value
  int registerCount = 0;
  FaultRegister registers[9] = {};
};

struct FaultCapture {
  // Nothing is written on entry: a capture is entered on every guarded call
  // and a fault is rare, so the handler starts `record` afresh when one strikes.
  FaultCapture() {}
  std::jmp_buf resume;
  union {
    FaultRecord record;  // valid once the handler has jumped back
  };
  FaultCapture* outer;  // the capture that was in force before this one
};

// Installs the library's fault handler once per process (called at attach).
void installFaultHandler();
// Takes it out again when the library is unloaded, since the handler lives in
// the library's code: left behind, it would crash the host at its next fault.
void uninstallFaultHandler();
// Makes `capture` the thread's innermost capture; the caller has just run
// setjmp(capture->resume) and got 0.
void enterFaultCapture(FaultCapture* capture);
// Puts the capture that was in force before `capture` back. Called on the
// normal path; after a fault the handler has done it already.
void leaveFaultCapture(FaultCapture* capture);

// ---------------------------------------------------------------------------
// What the fault report needs to know about the machine

// Writes the temporary directory, ending in its separator and NUL-terminated,
// into `out`; returns its length, or 0 when there is none or it does not fit.
size_t temporaryDirectory(char* out, size_t outBytes);

// The file name to append to temporaryDirectory() for the fault log. On
// POSIX, where the users of a machine share one temporary directory, each
// user has a log of their own: "zelvik.<uid>.elog". On Windows the directory
// is the user's own, and the name "\zelvik.elog".
struct FaultLogName {
  char text[32];
};
FaultLogName faultLogFileName();

// Opens the fault log at `path` to append text to it, and makes it when it is
// absent; returns null when it cannot be had, with the reason in `error`. On
// POSIX the log is the user's own file, made with mode 0600: a symbolic link
// in its place, a file of another owner, a file that has other names (hard
// links) and anything but a plain file are refused (EACCES), so that another
// user can neither read the reports nor have them written into a file of
// this user's choosing.
std::FILE* openFaultLog(const char* path, OsError* error = nullptr);

// Where a report goes when its log cannot be had: standard error on POSIX,
// which the error box goes to as well; null on Windows, whose hosts seldom
// have one.
std::FILE* faultReportFallback();

// Describes the memory region of `address`: true when the platform knows it,
// with the start of its allocation and the file of the module mapped there
// (an empty text when the region is no module image).
bool describeAddress(uintptr_t address, uintptr_t* allocationBase, char* moduleFile, size_t moduleFileBytes);

struct SystemDescription {
  uint32_t processorArchitecture = 0;
  uint32_t processorType = 0;
  uint32_t processorLevel = 0;
  uint32_t processorRevision = 0;
  uint32_t osMajor = 0, osMinor = 0, osBuild = 0;
  char servicePack[256] = {};  // ANSI text, possibly empty
};
SystemDescription describeSystem();

// Shows a modal error box with an OK button (a line on standard error on
// POSIX); returns when it has been dismissed.
void showErrorBox(const char* text, const char* caption);

}  // namespace zelvik::platform
