// Fault capture on POSIX: handlers for the four fault signals that turn a
// fault on a thread inside a capture into a jump back to it, and hand every
// other one to the action that was installed before.
//
// The handlers run with SA_NODEFER and an empty sa_mask, so delivery leaves
// the thread's signal mask as it was and the plain longjmp back to the
// capture needs to restore nothing. The innermost capture is an initial-exec
// thread_local: reading it never allocates, which matters on a thread that
// faults without ever having entered a capture.
#include <signal.h>
#include <ucontext.h>

#include <csetjmp>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

__attribute__((tls_model("initial-exec"))) thread_local FaultCapture* innermostCapture = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

struct sigaction previousActions[kSignalCount];
bool installed = false;

int signalIndex(int signal) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] == signal) return i;
  }
  return -1;
}

// The Windows exception codes the fault log speaks in.
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kDatatypeMisalignment = 0x80000002;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kPrivilegedInstruction = 0xC0000096;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kIntegerOverflow = 0xC0000095;
constexpr uint32_t kFloatDivideByZero = 0xC000008E;
constexpr uint32_t kFloatInexactResult = 0xC000008F;
constexpr uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr uint32_t kFloatOverflow = 0xC0000091;
constexpr uint32_t kFloatUnderflow = 0xC0000093;
constexpr uint32_t kArrayBoundsExceeded = 0xC000008C;

// The first parameter of an access fault: 0 read, 1 write, 8 execute, as on
// Windows. x86-64 puts the page-fault error code in REG_ERR: bit 1 is set for
// a write, bit 4 for an instruction fetch.
uintptr_t accessKind(const ucontext_t* context) {
#if defined(__x86_64__)
  const auto error = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_ERR]);
  if (error & 0x10) return 8;
  return (error & 0x2) ? 1 : 0;
#else
  (void)context;
  return 0;
#endif
}

uint32_t exceptionCodeOf(int signal, int code) {
  switch (signal) {
    case SIGSEGV: return kAccessViolation;
    case SIGBUS: return code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGILL: return (code == ILL_PRVOPC || code == ILL_PRVREG) ? kPrivilegedInstruction : kIllegalInstruction;
    default:
      switch (code) {
        case FPE_INTDIV: return kIntegerDivideByZero;
        case FPE_INTOVF: return kIntegerOverflow;
        case FPE_FLTDIV: return kFloatDivideByZero;
        case FPE_FLTRES: return kFloatInexactResult;
        case FPE_FLTOVF: return kFloatOverflow;
        case FPE_FLTUND: return kFloatUnderflow;
        case FPE_FLTSUB: return kArrayBoundsExceeded;
        default: return kFloatInvalidOperation;
      }
  }
}

void copyRegisters(const ucontext_t* context, FaultRecord& out) {
#if defined(__x86_64__)
  const greg_t* gregs = context->uc_mcontext.gregs;
  out.registerHexDigits = 16;
  out.registerCount = 9;
  out.registers[0] = {"RAX", static_cast<uint64_t>(gregs[REG_RAX])};
  out.registers[1] = {"RCX", static_cast<uint64_t>(gregs[REG_RCX])};
  out.registers[2] = {"RDX", static_cast<uint64_t>(gregs[REG_RDX])};
  out.registers[3] = {"RBX", static_cast<uint64_t>(gregs[REG_RBX])};
  out.registers[4] = {"RSI", static_cast<uint64_t>(gregs[REG_RSI])};
  out.registers[5] = {"RDI", static_cast<uint64_t>(gregs[REG_RDI])};
  out.registers[6] = {"RBP", static_cast<uint64_t>(gregs[REG_RBP])};
  out.registers[7] = {"RSP", static_cast<uint64_t>(gregs[REG_RSP])};
  out.registers[8] = {"RIP", static_cast<uint64_t>(gregs[REG_RIP])};
  out.address = static_cast<uintptr_t>(gregs[REG_RIP]);
#else
  (void)context;
  out.registerCount = 0;
#endif
}

void copyFault(int signal, const siginfo_t* info, const ucontext_t* context, FaultRecord& out) {
  out.code = exceptionCodeOf(signal, info->si_code);
  out.flags = 0;
  // The instruction's address; where the registers are unknown, the kernel's
  // fault address is the nearest thing to it.
  out.address = reinterpret_cast<uintptr_t>(info->si_addr);
  copyRegisters(context, out);
  out.parameterCount = 0;
  if (out.code == kAccessViolation || out.code == kInPageError) {
    out.parameterCount = 2;
    out.parameters[0] = accessKind(context);
    out.parameters[1] = reinterpret_cast<uintptr_t>(info->si_addr);
  }
}

// Hands the signal to the action installed before the library's. A signal
// that some process sent is ignored if that action was to ignore it, and
// otherwise meets the default action; a fault cannot be ignored (the kernel
// does not either), so the default action is put back and the faulting
// instruction, run again on return, meets it.
void passOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& before = previousActions[signalIndex(signal)];
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
    return;
  }
  if (before.sa_handler == SIG_IGN && info->si_code <= 0) return;
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (info->si_code <= 0) raise(signal);
}

void onFaultSignal(int signal, siginfo_t* info, void* context) {
  FaultCapture* capture = innermostCapture;
  // si_code > 0 means the kernel raised it for this thread's own instruction.
  if (capture == nullptr || info->si_code <= 0) {
    passOn(signal, info, context);
    return;
  }
  capture->record = FaultRecord{};
  copyFault(signal, info, static_cast<const ucontext_t*>(context), capture->record);
  innermostCapture = capture->outer;
  longjmp(capture->resume, 1);
}

}  // namespace

void installFaultHandler() {
  if (installed) return;
  struct sigaction action = {};
  action.sa_sigaction = onFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &action, &previousActions[i]);
  installed = true;
}

// An action that someone installed over the library's keeps its place (it
// may chain to the library's, which then stays as well).
void uninstallFaultHandler() {
  if (!installed) return;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current = {};
    sigaction(kFaultSignals[i], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onFaultSignal) {
      sigaction(kFaultSignals[i], &previousActions[i], nullptr);
    }
  }
  installed = false;
}

void enterFaultCapture(FaultCapture* capture) {
  capture->outer = innermostCapture;
  asm volatile("" ::: "memory");
  innermostCapture = capture;
  asm volatile("" ::: "memory");
}

void leaveFaultCapture(FaultCapture* capture) {
  asm volatile("" ::: "memory");
  innermostCapture = capture->outer;
  asm volatile("" ::: "memory");
}

}  // namespace zelvik::platform
